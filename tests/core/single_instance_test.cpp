#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/main_controller.h"
#include "core/app/settings.h"
#include "core/app/single_instance.h"
#include "fakes.h"

namespace perdurix {
namespace {

using testing::ControllerRig;

TEST(SingleInstance, SpellingsOfOneFolderShareOneKey) {
    const std::vector<std::string> spellings = {
        "C:\\Tools\\Perdurix\\",   "C:\\Tools\\Perdurix",       "c:\\tools\\perdurix",
        "C:/Tools/Perdurix/",      "C:\\\\Tools\\Perdurix\\\\", "\\\\?\\C:\\Tools\\Perdurix",
        "C:\\TOOLS\\PERDURIX\\\\",
    };
    for (const std::string& folder : spellings) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(DataFolderKey(folder), "C:\\TOOLS\\PERDURIX");
        EXPECT_EQ(DataFolderMutexName(DataFolderKey(folder)), DataFolderMutexName("C:\\TOOLS\\PERDURIX"));
    }
}

TEST(SingleInstance, NetworkPathsKeepTheirLeadingPairAndOtherLettersStayAsTheyAre) {
    EXPECT_EQ(DataFolderKey("\\\\server\\share\\Perdurix\\"), "\\\\SERVER\\SHARE\\PERDURIX");
    EXPECT_EQ(DataFolderKey("\\\\?\\UNC\\server\\share\\Perdurix"), "\\\\SERVER\\SHARE\\PERDURIX");
    EXPECT_EQ(DataFolderKey("//server/share"), "\\\\SERVER\\SHARE");
    EXPECT_EQ(DataFolderKey("C:\\"), "C:");
    // Letters beyond ASCII are left to the caller, who passes the file system's own spelling.
    EXPECT_EQ(DataFolderKey("C:\\Café\\ß"), "C:\\CAFé\\ß");
}

TEST(SingleInstance, OtherFoldersGetOtherMutexes) {
    const std::vector<std::string> folders = {
        "C:\\TOOLS\\PERDURIX", "C:\\TOOLS\\PERDURIX2",        "D:\\TOOLS\\PERDURIX",    "C:\\TOOLS\\PERDURI",
        "C:\\TOOLS",           "\\\\SERVER\\SHARE\\PERDURIX", "C:\\TOOLS\\PERDURIX\\X",
    };
    std::vector<std::string> names;
    for (const std::string& folder : folders) {
        names.push_back(DataFolderMutexName(folder));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t j = i + 1; j < names.size(); ++j) {
            EXPECT_NE(names[i], names[j]) << folders[i] << " and " << folders[j];
        }
    }
}

// A kernel object name: the session's namespace, then no further backslash, and a length that
// does not grow with the folder's.
TEST(SingleInstance, MutexNameIsAValidSessionObjectNameOfFixedLength) {
    const std::string longFolder = "C:\\" + std::string(400, 'A') + "\\" + std::string(300, 'B');
    for (const std::string& key : {std::string("C:\\TOOLS\\PERDURIX"), longFolder, std::string()}) {
        const std::string name = DataFolderMutexName(key);
        SCOPED_TRACE(name);
        ASSERT_EQ(name.rfind("Local\\TANWICK_Perdurix_DataFolder_", 0), 0u);
        const std::string rest = name.substr(6);
        EXPECT_EQ(rest.find('\\'), std::string::npos);
        EXPECT_EQ(rest.size(), std::string("TANWICK_Perdurix_DataFolder_").size() + 16);
        EXPECT_EQ(rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"),
                  std::string::npos);
    }
    EXPECT_NE(DataFolderMutexName("C:\\TOOLS\\PERDURIX"), "TANWICK_Perdurix")
        << "the program's own mutex stays";
}

// The second instance on a folder must neither read nor write it: its copy of the list would
// overwrite the first instance's saves.
TEST(SingleInstance, ARefusedClaimStopsTheStartBeforeAnythingIsRead) {
    ControllerRig rig;
    // Reading either file would show: the list warns when it cannot be read, the settings set
    // the options and the period.
    rig.Files.Files[ControllerRig::ListPath()] = "mine.exe;C:\\mine.exe;\r\n";
    rig.Files.Unreadable.insert(ControllerRig::ListPath());
    rig.Store(keys::Period, "5");
    rig.Store("AutoCheck", "OFF");

    std::vector<std::string> claimed;
    const bool started = rig.Controller.FormCreate(ControllerRig::Identity(), ControllerRig::kExecutable,
                                                   [&](const TDataPaths& paths) {
                                                       claimed.push_back(paths.DataFolder);
                                                       return false;
                                                   });
    EXPECT_FALSE(started);
    EXPECT_EQ(claimed, std::vector<std::string>{"C:\\Tools\\Perdurix\\"});
    EXPECT_TRUE(rig.Prompts.Messages.empty());
    EXPECT_EQ(rig.Controller.Entries().Count(), 0U);
    EXPECT_TRUE(rig.View.Checked.empty());
    EXPECT_EQ(rig.View.Period, "60");
    EXPECT_FALSE(rig.View.CountdownRunning);
    EXPECT_EQ(rig.Files.Writes, 0);
    EXPECT_TRUE(rig.Profile.WriteLog.empty());
}

TEST(SingleInstance, AGrantedClaimStartsAsBefore) {
    ControllerRig rig;
    rig.Files.Files[ControllerRig::ListPath()] = "mine.exe;C:\\mine.exe;\r\n";
    rig.Store(keys::Period, "30");
    EXPECT_TRUE(rig.Controller.FormCreate(ControllerRig::Identity(), ControllerRig::kExecutable,
                                          [](const TDataPaths&) { return true; }));
    EXPECT_EQ(rig.Controller.Entries().At(0).Fields.Process, "mine.exe");
    EXPECT_EQ(rig.View.Period, "30");
}

}  // namespace
}  // namespace perdurix
