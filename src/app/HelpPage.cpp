/*
 * Builds the online help address from the maker's host and a page path made from the product name.
 */
#include "app/HelpPage.h"

#include "net/MakerService.h"

QString helpPageAddress(const QString& makerHost, const QString& productName)
{
    QString page = productName;
    for (QChar& c : page) {
        // For example, "My App" becomes "my-app".
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
        else if (c == u' ')
            c = u'-';
    }
    return serviceUrl(u"http", makerHost, QString(QStringLiteral("/help/") + page + u'/'));
}
