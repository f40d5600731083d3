#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QString>

class QLabel;
class QWidget;

/// The hint bar under the main window's buttons: "HINT: " in bold and the text of the control
/// under the pointer. It watches where the pointer moves in its window: over a control with a
/// hint (or any part of one, such as a spin field's edit line) it shows that hint, over a
/// background that clears it the bar empties, and anywhere else the bar keeps what it shows.
class HintBar : public QObject
{
    Q_OBJECT

public:
    /// "prefix" shows "HINT: ", "text" the hint; both start empty. Watches moves over "window".
    HintBar(QWidget* window, QLabel* prefix, QLabel* text);
    ~HintBar() override;

    /// Shows "text" as the hint, in a smaller font when it would not fit the bar whole.
    void setHint(const QString& text);
    /// Empties both labels.
    void clear();

    /// Moving over "control" (or a child of it that has no role of its own) shows "text".
    void addHint(QWidget* control, const QString& text);
    /// The pointer entering "control" shows "text"; moving within it keeps the bar.
    void addEnterHint(QWidget* control, const QString& text);
    /// Moving over "widget" (or such a child of it) leaves the bar as it is.
    void keepOver(QWidget* widget);
    /// Moving over "widget" (or such a child of it) empties the bar.
    void clearOver(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Role
    {
        enum Kind
        {
            Hint,
            Keep,
            Clear
        } kind;
        QString text;
    };

    void pointerMoved(QPoint globalPosition);
    void fitText();

    QWidget* m_window;
    QLabel* m_prefix;
    QLabel* m_text;
    QFont m_textFont;
    QHash<const QWidget*, Role> m_roles;
    QHash<const QObject*, QString> m_enterHints;
};
