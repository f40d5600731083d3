// The window's own commands: online help, the logs folder, the alarm script's file, and the
// about and feedback windows.
#include "app/AppIcon.h"
#include "app/HelpPage.h"
#include "app/TAppForm.h"

#include "about/TAboutBox.h"
#include "feedback/TFeedbackForm.h"
#include "monitor/Monitor.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

void TAppForm::Help1Click()
{
    openHelp();
}

void TAppForm::Help2Click()
{
    openHelp();
}

void TAppForm::Button7Click()
{
    openHelp();
}

void TAppForm::openHelp()
{
    // The browser reports its own failures; the window has nothing to add.
    Shell::instance().openWithDefaultApplication(
        HelpPageAddress(m_monitor->serviceHost(), ProductName));
}

void TAppForm::BitBtn2Click()
{
    Shell& shell = Shell::instance();
    if (shell.openWithDefaultApplication(LogsFolder))
        return;
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                    QStringLiteral("Unable to run ") + shell.openCommandText(LogsFolder),
                    QMessageBox::Ok, this);
    box.exec();
}

void TAppForm::Button5Click()
{
    // The dialog starts in the folder of the file the field names, when it names one.
    const QFileInfo current(Edit9->text());
    const QString folder =
        current.isAbsolute() && current.dir().exists() ? current.absolutePath() : QString();
    const QString chosen =
        QFileDialog::getOpenFileName(this, QString(), folder, QStringLiteral("Any File (*)"));
    if (!chosen.isEmpty())
        Edit9->setText(QDir::toNativeSeparators(chosen));
}

void TAppForm::Button3Click()
{
    openAboutBox();
}

void TAppForm::About1Click()
{
    openAboutBox();
}

void TAppForm::Button4Click()
{
    openFeedbackForm();
}

void TAppForm::SendFeedback1Click()
{
    openFeedbackForm();
}

// Each opening is a window of its own, which frees itself when it closes.
void TAppForm::openAboutBox()
{
    (new TAboutBox(ProductName, VersionText, m_monitor->serviceHost(),
                   QFileInfo(m_programFile).absolutePath(), appIcon(), this))
        ->exec();
}

void TAppForm::openFeedbackForm()
{
    (new TFeedbackForm({m_monitor->serviceHost(), CompanyName, ProductName, VersionText}, this))
        ->exec();
}
