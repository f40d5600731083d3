// The window's own commands: online help, the logs folder, the alarm script's file, and the
// about and feedback windows.
#include "app/AppIcon.h"
#include "app/HelpPage.h"
#include "app/MainWindow.h"

#include "about/AboutBox.h"
#include "feedback/FeedbackWindow.h"
#include "monitor/Monitor.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

void MainWindow::onTrayOnlineHelpChosen()
{
    openHelp();
}

void MainWindow::onOnlineHelpChosen()
{
    openHelp();
}

void MainWindow::onHelpClicked()
{
    openHelp();
}

void MainWindow::openHelp()
{
    // The browser reports its own failures; the window has nothing to add.
    Shell::instance().openWithDefaultApplication(
        helpPageAddress(m_monitor->serviceHost(), productName));
}

void MainWindow::onShowLogsClicked()
{
    Shell& shell = Shell::instance();
    if (shell.openWithDefaultApplication(logsFolder))
        return;
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                    QStringLiteral("Unable to run ") + shell.openCommandText(logsFolder),
                    QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::onBrowseAlarmScriptClicked()
{
    // The dialog starts in the folder of the file the field names, when it names one.
    const QFileInfo current(m_alarmScriptEdit->text());
    const QString folder =
        current.isAbsolute() && current.dir().exists() ? current.absolutePath() : QString();
    const QString chosen =
        QFileDialog::getOpenFileName(this, QString(), folder, QStringLiteral("Any File (*)"));
    if (!chosen.isEmpty())
        m_alarmScriptEdit->setText(QDir::toNativeSeparators(chosen));
}

void MainWindow::onAboutClicked()
{
    openAboutBox();
}

void MainWindow::onAboutChosen()
{
    openAboutBox();
}

void MainWindow::onSendFeedbackClicked()
{
    openFeedbackWindow();
}

void MainWindow::onSendFeedbackChosen()
{
    openFeedbackWindow();
}

// Each opening is a window of its own, which frees itself when it closes.
void MainWindow::openAboutBox()
{
    (new AboutBox(productName, versionText, m_monitor->serviceHost(),
                  QFileInfo(m_programFile).absolutePath(), appIcon(), this))
        ->exec();
}

void MainWindow::openFeedbackWindow()
{
    (new FeedbackWindow({m_monitor->serviceHost(), companyName, productName, versionText}, this))
        ->exec();
}
