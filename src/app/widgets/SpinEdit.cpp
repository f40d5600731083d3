/*
 * Keeps an integer spin field's text as free text: typing is checked against the bounds, the
 * arrows step the parsed value, and a fallback refills an unfinished entry. clamp, used by
 * setValue, stepBy and currentValue, applies the bounds only when they differ, then limits the
 * value to the int range.
 */
#include "app/widgets/SpinEdit.h"

#include "app/widgets/WholeNumberValidator.h"

#include <QLineEdit>

#include <algorithm>
#include <climits>

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::textChanged);
}

void SpinEdit::setBounds(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

QString SpinEdit::text() const
{
    return lineEdit()->text();
}

void SpinEdit::setText(const QString& text)
{
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

int SpinEdit::clamp(qint64 value) const
{
    // Equal bounds (both 0 by default) mean no bounds, so only the int range applies; with bounds
    // 1..10, 15 becomes 10.
    if (m_minimum != m_maximum)
        value = std::clamp<qint64>(value, m_minimum, m_maximum);
    return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

int SpinEdit::currentValue() const
{
    bool ok = false;
    const int v = text().trimmed().toInt(&ok);
    // Text that is not an integer counts as 0 clamped: with bounds 5..10, an empty field steps up
    // from 5 to 6.
    return ok ? v : clamp(0);
}

void SpinEdit::setValue(int value)
{
    setText(QString::number(clamp(value)));
}

void SpinEdit::stepBy(int steps)
{
    // Widened to 64 bits so that stepping up from INT_MAX cannot overflow before clamp brings it
    // back.
    setText(QString::number(clamp(static_cast<qint64>(currentValue()) + steps)));
}

QValidator::State SpinEdit::validate(QString& input, int& position) const
{
    if (m_minimum != m_maximum)
        return WholeNumberValidator::validate(input, position, m_minimum, m_maximum);
    return WholeNumberValidator::validate(input, position, m_negativeAllowed ? INT_MIN : 0,
                                          INT_MAX);
}

void SpinEdit::fixup(QString& input) const
{
    if (m_fallback)
        input = m_fallback();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    if (m_minimum == m_maximum)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    const int v = currentValue();
    if (v < m_maximum)
        e |= StepUpEnabled;
    if (v > m_minimum)
        e |= StepDownEnabled;
    return e;
}
