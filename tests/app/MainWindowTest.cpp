/*
 * Builds and removes the temporary world that each main-window test runs in, and supplies the
 * helpers the tests share. SetUp creates the program folder with an empty program file and the
 * per-user config and data folders under one QTemporaryDir. It points XDG_CONFIG_HOME and
 * XDG_DATA_HOME at those folders and makes a fresh ModalAnswerer. TearDown destroys the window
 * before checking boxes that came unexpectedly or never came, then restores the environment. The
 * settings helpers go through settingsPath(), so they follow setProgramFolder.
 */
#include "app/MainWindowTest.h"

#include "app/MainWindow.h"
#include "app/Theme.h"
#include "settings/SettingsStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>

void MainWindowTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_programFolder = rootPath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(m_programFolder));
    ASSERT_TRUE(QDir().mkpath(configHome()));
    ASSERT_TRUE(QDir().mkpath(dataHome()));
    // The program file only names the program folder; its version data falls back to the
    // built-in names.
    QFile program(programFile());
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // An empty file; the window receives only its path.
    program.close();

    m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    m_savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    m_modals = std::make_unique<ModalAnswerer>();
}

void MainWindowTest::TearDown()
{
    // The window goes first, so boxes raised while it closes are still answered and counted before
    // m_modals is checked.
    destroyForm();
    // Leave the application in the Classic look for the next test.
    Theme::apply(0);
    for (const ModalAnswerer::Box& box : m_modals->unexpected())
        ADD_FAILURE() << "unexpected box \"" << box.title.toStdString()
                      << "\": " << box.text.toStdString();
    EXPECT_TRUE(m_modals->pendingAnswers().isEmpty()) << "a box that was expected did not come";
    EXPECT_EQ(m_modals->pendingHandlers(), 0) << "a window that was expected did not come";
    m_modals.reset();
    qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    qputenv("XDG_DATA_HOME", m_savedDataHome);
    // Folders a test made unwritable must not stop the clean-up.
    QFile::setPermissions(m_programFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

MainWindow& MainWindowTest::createForm(const QStringList& arguments)
{
    // The earlier window is destroyed before the new one exists, so references from an earlier
    // call dangle.
    destroyForm();
    m_form = std::make_unique<MainWindow>(programFile(), arguments);
    return *m_form;
}

void MainWindowTest::showForm()
{
    m_form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
}

void MainWindowTest::destroyForm()
{
    m_form.reset();
    // Let deferred deletions and queued calls of the old window run now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void MainWindowTest::setProgramFolder(const QString& relativeFolder, bool create)
{
    // Taken before m_programFolder changes, because programFile() is derived from it.
    const QString old = programFile();
    m_programFolder = rootPath(relativeFolder);
    if (create) {
        QDir().mkpath(m_programFolder);
        QFile::rename(old, programFile());
    }
}

void MainWindowTest::writeSettings(const QStringList& lines) const
{
    // A UTF-8 byte-order mark. For example, {"[Settings]", "Retry=3"} becomes the mark followed by
    // "[Settings]\r\nRetry=3\r\n".
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    writeSettingsBytes(bytes);
}

void MainWindowTest::writeSettingsBytes(const QByteArray& bytes) const
{
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A short write fails the caller's test.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray MainWindowTest::settingsBytes() const
{
    return readBytes(settingsPath());
}

bool MainWindowTest::settingsExist() const
{
    return QFile::exists(settingsPath());
}

std::optional<QString> MainWindowTest::storedValue(const QString& key) const
{
    // Parses the file's current bytes, not the window's memory. It gives nullopt when the bytes do
    // not parse or the key is absent.
    SettingsStore store;
    if (!store.deserialize(settingsBytes()) || !store.hasKey(u"Settings", key))
        return std::nullopt;
    return store.readString(u"Settings", key);
}

void clickButton(QAbstractButton* button)
{
    // The indicator is at the leading edge; the rest of a wide box does not take clicks.
    const QPoint indicator(std::min(8, button->width() / 2), button->height() / 2);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, indicator);
}

QStringList listLines(const QPlainTextEdit* memo)
{
    QString text = memo->toPlainText();
    // Empty text gives no lines, rather than one empty line.
    if (text.isEmpty())
        return {};
    // Only one trailing newline is dropped: "a\nb\n" gives {"a", "b"}, and "a\n\n" gives {"a",
    // ""}.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
