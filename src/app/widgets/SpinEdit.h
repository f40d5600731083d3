#pragma once

#include <QAbstractSpinBox>

/// An integer spin field whose text is free: it may hold any text the user or the
/// settings file put there (the readers convert it when they need a number); the
/// arrows step the integer value, kept within the bounds when bounds are set.
class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget* parent = nullptr);

    /// Limits for the arrows and for setValue(); equal limits mean no bounds.
    void setBounds(int minimum, int maximum);

    /// The field's text as it stands.
    QString text() const;
    /// Replaces the field's text as it stands (no conversion, no bounds).
    void setText(const QString& text);

    /// Sets the integer value, clamped to the bounds when bounds are set.
    void setValue(int value);

    void stepBy(int steps) override;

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
};
