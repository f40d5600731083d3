#pragma once

#include <QAbstractSpinBox>

#include <functional>

/// An integer spin field. Typing and pasting take only a whole number within the bounds (a
/// leading minus only where negative numbers are allowed); the program may still put any text
/// there (the readers convert it when they need a number). The arrows step the integer value,
/// kept within the bounds when bounds are set.
class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget* parent = nullptr);

    /// Limits for typing, the arrows and setValue(); equal limits mean no bounds.
    void setBounds(int minimum, int maximum);
    /// Without bounds: whether a negative number may be typed (not by default).
    void setNegativeAllowed(bool allowed) { m_negativeAllowed = allowed; }

    /// The field's text as it stands.
    QString text() const;
    /// Replaces the field's text as it stands (no conversion, no bounds).
    void setText(const QString& text);

    /// Sets the integer value, clamped to the bounds when bounds are set.
    void setValue(int value);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& position) const override;
    /// An empty field or a lone minus left behind becomes the fallback's text.
    void fixup(QString& input) const override;
    /// What the field shows again when it is left without a number: its setting's value.
    void setFallback(std::function<QString()> fallback) { m_fallback = std::move(fallback); }

Q_SIGNALS:
    /// The text changed, typed or set.
    void textChanged(const QString& text);

protected:
    StepEnabled stepEnabled() const override;

private:
    int clamp(qint64 value) const;
    int currentValue() const;

    int m_minimum = 0;
    int m_maximum = 0;
    bool m_negativeAllowed = false;
    std::function<QString()> m_fallback;
};
