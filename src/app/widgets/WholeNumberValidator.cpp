#include "app/widgets/WholeNumberValidator.h"

WholeNumberValidator::WholeNumberValidator(qint64 minimum, qint64 maximum, QObject* parent)
    : QValidator(parent), m_minimum(minimum), m_maximum(maximum)
{
}

QValidator::State WholeNumberValidator::validate(QString& input, int& position) const
{
    return validate(input, position, m_minimum, m_maximum);
}

QValidator::State WholeNumberValidator::validate(QString& input, int& position, qint64 minimum,
                                                 qint64 maximum)
{
    // A number pasted with blanks or a line break around it is kept without them.
    const QString trimmed = input.trimmed();
    if (trimmed.size() != input.size() && !trimmed.isEmpty()) {
        QString inner = trimmed;
        int innerPosition = int(inner.size());
        if (validate(inner, innerPosition, minimum, maximum) == Invalid)
            return Invalid;
        input = inner;
        position = innerPosition;
        return validate(input, position, minimum, maximum);
    }
    if (input.isEmpty())
        return Intermediate;
    const bool negative = input.front() == QLatin1Char('-');
    if (negative && minimum >= 0)
        return Invalid;
    const QStringView digits = QStringView(input).sliced(negative ? 1 : 0);
    if (digits.isEmpty())
        return Intermediate;
    // More digits than any 64-bit bound has cannot be in range; stopping here also keeps the
    // value below from overflowing.
    if (digits.size() > 18)
        return Invalid;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid;
        value = value * 10 + (c.unicode() - '0');
    }
    if (negative)
        value = -value;
    // "5" in a field whose minimum is 10 is taken: it may be on the way to "50", and stored as
    // it stands it becomes the minimum.
    if (value > maximum || (negative && value < minimum))
        return Invalid;
    return Acceptable;
}

void WholeNumberValidator::fixup(QString& input) const
{
    if (m_fallback)
        input = m_fallback();
}
