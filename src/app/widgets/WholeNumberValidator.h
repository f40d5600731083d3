#pragma once

#include <QValidator>

#include <functional>

/// Lets a field take only a whole number its setting can hold, as a spin field does: digits,
/// with a leading minus only where the range has negative numbers, up to the maximum. A number
/// below a positive minimum is taken (the setting raises it to the minimum when it stores it).
/// While typing, an empty field and a lone minus are allowed on the way to a number; left that
/// way, the field shows its setting's value again. Pasted text is kept only when it is such a
/// number (blanks around it dropped); anything else is refused.
class WholeNumberValidator : public QValidator
{
    Q_OBJECT

public:
    WholeNumberValidator(qint64 minimum, qint64 maximum, QObject* parent = nullptr);

    State validate(QString& input, int& position) const override;
    /// An empty field or a lone minus left behind becomes the fallback's text.
    void fixup(QString& input) const override;

    /// What a field left without a number shows again: its setting's value.
    void setFallback(std::function<QString()> fallback) { m_fallback = std::move(fallback); }

    /// The rule itself, for a field that validates without a validator object (a spin field).
    static State validate(QString& input, int& position, qint64 minimum, qint64 maximum);

private:
    qint64 m_minimum;
    qint64 m_maximum;
    std::function<QString()> m_fallback;
};
