#pragma once

#include "app/MainWindow.h"
#include "app/ModalAnswerer.h"
#include "support/QtPrinters.h"
#include "support/RecordingShell.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class QAbstractButton;
class QPlainTextEdit;

/// A main window in a fresh world: the program file lies in an empty folder of its own, the
/// per-user configuration and data folders are empty temporary folders, the shell only
/// records, and modal boxes are answered (unexpected ones fail the test).
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Creates the window (replacing an earlier one) on programFile() with these arguments.
    MainWindow& createForm(const QStringList& arguments = {});
    /// Shows the window and waits until it is on screen.
    void showForm();
    /// Destroys the window.
    void destroyForm();
    MainWindow& form() const { return *m_form; }

    /// The folder of the program file, without a trailing "/".
    QString programFolder() const { return m_programFolder; }
    /// Moves the program file into another folder under the root; "create" makes the folder
    /// first (without it the folder may be one that cannot exist).
    void setProgramFolder(const QString& relativeFolder, bool create = true);
    QString programFile() const { return m_programFolder + QStringLiteral("/tocsinel"); }
    /// A path under the temporary root.
    QString rootPath(const QString& relative) const { return m_root.filePath(relative); }
    QString configHome() const { return rootPath(QStringLiteral("config")); }
    QString dataHome() const { return rootPath(QStringLiteral("data")); }

    /// settings.ini in the program folder.
    QString settingsPath() const { return m_programFolder + QStringLiteral("/settings.ini"); }
    /// Writes settings.ini: a byte-order mark, then "lines" each ended by CR LF.
    void writeSettings(const QStringList& lines) const;
    void writeSettingsBytes(const QByteArray& bytes) const;
    QByteArray settingsBytes() const;
    bool settingsExist() const;
    /// The value of a key of section "Settings" as the file holds it now.
    std::optional<QString> storedValue(const QString& key) const;

    /// Installed as the shell in use from construction to destruction of the fixture.
    RecordingShell m_shell;
    std::unique_ptr<ModalAnswerer> m_modals;

private:
    QTemporaryDir m_root;
    QString m_programFolder;
    std::unique_ptr<MainWindow> m_form;
    QByteArray m_savedConfigHome;
    QByteArray m_savedDataHome;
};

/// Clicks a check box or radio button on its indicator, as a user does.
void clickButton(QAbstractButton* button);

/// The lines of a list control as the program counts them.
QStringList listLines(const QPlainTextEdit* memo);

/// The file's bytes.
QByteArray readBytes(const QString& path);

/// The window's child named "objectName", found as a user or the accessibility bus finds it.
/// A missing child, or one of another type, fails the test and ends it, so that no test goes
/// on with a null control.
template <typename T> T* control(const MainWindow& form, const char* objectName)
{
    const QLatin1String name(objectName);
    if (T* found = form.findChild<T*>(name))
        return found;
    const QObject* other = form.findChild<QObject*>(name);
    const std::string what =
        other ? std::string("is a ") + other->metaObject()->className() : std::string("is missing");
    ADD_FAILURE() << "the window's " << T::staticMetaObject.className() << " \"" << objectName
                  << "\" " << what;
    throw std::logic_error("no " + std::string(T::staticMetaObject.className()) + " named " +
                           objectName);
}
