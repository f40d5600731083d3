// Where the programs find their installed files: beside the executable first (a build, an
// unpacked copy), then in the folders the install rules fill, relative to the executable.
#include "platform/InstalledFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An install tree in a temporary folder: the programs in <prefix>/bin, data and modules where
// the install rules put them.
class InstallTree : public ::testing::Test
{
protected:
    // Each test gets a fresh tree with the three folders created; a failed mkpath ends SetUp, and
    // gtest then skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const QString& folder : {bin(), data(), modules()})
            ASSERT_TRUE(QDir().mkpath(folder));
    }

    // bin is fixed; data and modules come from the build's test macros and are joined onto the
    // temporary prefix, so every path stays inside m_dir.
    QString bin() const { return m_dir.filePath(u"bin"_s); }
    QString data() const { return m_dir.filePath(QStringLiteral(TOCSINEL_TEST_DATADIR)); }
    QString modules() const { return m_dir.filePath(QStringLiteral(TOCSINEL_TEST_MODULEDIR)); }

    // Opening write-only creates an empty file. The assertion ends only this helper, so the
    // calling test carries on with the failure recorded.
    static void makeFile(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    }

    QTemporaryDir m_dir;
};

TEST_F(InstallTree, FoldersAreBesideTheProgramThenWhereTheInstallPutsThem)
{
    // A trailing slash or a doubled one must give the same lists: with "bin//" the data folders
    // are still {bin, data}, not paths containing "//".
    for (const QString& programFolder : {bin(), bin() + u"/"_s, bin() + u"//"_s}) {
        SCOPED_TRACE(programFolder.toStdString());
        EXPECT_EQ(InstalledFiles::dataFolders(programFolder), (QStringList{bin(), data()}));
        EXPECT_EQ(InstalledFiles::moduleFolders(programFolder), (QStringList{bin(), modules()}));
    }
    // Pins the data folder to share/tocsinel under the prefix, so a change to the install rules'
    // data path shows up here.
    EXPECT_EQ(data(), m_dir.filePath(u"share/tocsinel"_s));
}

TEST_F(InstallTree, DataFileIsTheFirstRegularFileInOrder)
{
    enum class Beside
    {
        Nothing,
        File,
        Folder,
        DanglingLink
    };
    struct Case
    {
        const char* what;
        Beside beside;
        bool installed;
        bool expectInstalled; ///< else the path beside the program
    };
    // Only a regular file beside the program counts: a folder or a dangling link of that name
    // falls through to the installed copy, and when nothing exists the path beside the program is
    // returned.
    const Case cases[] = {
        {"nowhere: the path beside, for the caller to find missing", Beside::Nothing, false, false},
        {"beside only", Beside::File, false, false},
        {"installed only", Beside::Nothing, true, true},
        {"both: the one beside wins", Beside::File, true, false},
        {"a folder of that name beside", Beside::Folder, true, true},
        {"a link to nothing beside", Beside::DanglingLink, true, true},
    };
    const QString beside = bin() + u"/alarm.wav"_s;
    const QString installed = data() + u"/alarm.wav"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both names are cleared each round; QFile::remove takes a file or link left by the
        // previous case, removeRecursively a folder.
        QFile::remove(beside);
        QDir(beside).removeRecursively();
        QFile::remove(installed);
        switch (c.beside) {
        case Beside::Nothing:
            break;
        case Beside::File:
            makeFile(beside);
            break;
        case Beside::Folder:
            ASSERT_TRUE(QDir().mkpath(beside));
            break;
        case Beside::DanglingLink:
            // gone.wav is never created, so the link points at nothing.
            ASSERT_TRUE(QFile::link(bin() + u"/gone.wav"_s, beside));
            break;
        }
        if (c.installed)
            makeFile(installed);

        const QString found = c.expectInstalled ? installed : beside;
        EXPECT_EQ(InstalledFiles::dataFile(bin(), u"alarm.wav"_s), found);
        // The trailing slash must not change the answer; the expected path is built from bin()
        // without it.
        EXPECT_EQ(InstalledFiles::dataFile(bin() + u"/"_s, u"alarm.wav"_s), found);
    }
}

TEST_F(InstallTree, ModuleIsFoundInTheInstalledModuleFolder)
{
    const QString name = u"libtocsinel_sound.so"_s;
    const QStringList folders = InstalledFiles::moduleFolders(bin());
    // With no copy anywhere, firstExisting falls back to the first folder joined with the name.
    EXPECT_EQ(InstalledFiles::firstExisting(folders, name), bin() + u"/"_s + name)
        << "nothing installed: the path beside the program";
    makeFile(modules() + u"/"_s + name);
    EXPECT_EQ(InstalledFiles::firstExisting(folders, name), modules() + u"/"_s + name);
    // Adding the copy beside the program after the installed one shows that folder order, not
    // creation order, picks the winner.
    makeFile(bin() + u"/"_s + name);
    EXPECT_EQ(InstalledFiles::firstExisting(folders, name), bin() + u"/"_s + name);
}

} // namespace
