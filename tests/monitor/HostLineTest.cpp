// How a line of the ping host list is read: the watch-only mark, the host name, the comment and
// the name reports give it.
#include "monitor/HostLine.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct HostLineCase
{
    QString line;
    bool watchOnly;
    QString hostName;
    QString comment;
    QString label; // empty: the host name
};

TEST(HostLine, ReadsTheMarkTheFirstWordAndTheComment)
{
    const HostLineCase cases[] = {
        {u"8.8.8.8"_s, false, u"8.8.8.8"_s, QString()},
        {u"8.8.8.8 resolver of the ISP"_s, false, u"8.8.8.8"_s, u"resolver of the ISP"_s},
        {u"!db1 spare"_s, true, u"db1"_s, u"spare"_s},
        // Blanks before the name are skipped, with or without the mark.
        {u" 10.9.9.9"_s, false, u"10.9.9.9"_s, QString()},
        {u"\t 10.9.9.9  core\t"_s, false, u"10.9.9.9"_s, u"core"_s},
        {u"!  db1"_s, true, u"db1"_s, QString()},
        // The mark counts only as the very first character.
        {u" !db1"_s, false, u"!db1"_s, QString()},
        // No host at all: an empty name, never this machine's; reports name the line as typed.
        {u"!"_s, true, QString(), QString(), u"!"_s},
        {u"! \t "_s, true, QString(), QString(), u"!"_s},
    };
    for (const HostLineCase& c : cases) {
        const HostLine host = HostLine::parse(c.line);
        EXPECT_EQ(host.watchOnly, c.watchOnly) << c.line.toStdString();
        EXPECT_EQ(host.hostName, c.hostName) << c.line.toStdString();
        EXPECT_EQ(host.comment, c.comment) << c.line.toStdString();
        EXPECT_EQ(host.label, c.label.isNull() ? c.hostName : c.label) << c.line.toStdString();
    }
}

} // namespace
