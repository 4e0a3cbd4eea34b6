/*
 * Builds the surroundings in which a test executable runs one shared main object, and takes them
 * down again. A static initializer registers the environment with GoogleTest, which calls SetUp
 * before the first test and TearDown after the last. SetUp goes from folders to variables,
 * registry value, command line and main object, each step relying on the ones before it.
 */
#include "MainObjectEnvironment.h"

#include <stdexcept>

#include "CorvaneQEL.h"
#include "CorvaneQELTest.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Registry/FileBasedRegistry.h"
#include "platform/Folders/Folders.h"

namespace TestSupport {

namespace {

// Each name becomes a directory and is named again by an at() call in SetUp; a name missing here
// would leave its variable pointing at a folder that does not exist.
const char* const kSubfolders[] = {"home", "data", "config", "cache", "tmp", "fixed-tmp", "machine"};

// Copy of the temporary folder's path for the static Folder(); empty before SetUp and after
// TearDown.
std::filesystem::path g_folder;

// GoogleTest takes ownership of the environment, so nothing here deletes it.
const testing::Environment* const g_registration = testing::AddGlobalTestEnvironment(new MainObjectEnvironment);

}  // namespace

void MainObjectEnvironment::SetUp()
{
    ProxyFreeEnvironment::SetUp();
    m_folder = std::make_unique<TempFolder>();
    g_folder = m_folder->Path();
    for (const char* name : kSubfolders) {
        std::filesystem::create_directories(g_folder / name);
    }
    const auto at = [](const char* name) { return (g_folder / name).string(); };
    // The strings made by at() are temporaries that live until the end of this whole statement, so
    // their pointers are valid only while the constructor runs.
    m_environment = std::make_unique<ScopedEnvironment>(std::initializer_list<std::pair<const char*, const char*>>{
        {"HOME", at("home").c_str()},
        {"XDG_DATA_HOME", at("data").c_str()},
        {"XDG_CONFIG_HOME", at("config").c_str()},
        {"XDG_CACHE_HOME", at("cache").c_str()},
        {"TMPDIR", at("tmp").c_str()},
        {Platform::Folders::kFixedTemporaryTestVariable, at("fixed-tmp").c_str()},
        {Platform::Folders::kMachineAppSupportTestVariable, at("machine").c_str()},
    });
    // No outside settings host: the administrator's settings URL is empty
    // unless a test names one.
    const util::VoidOrError noSettings = FileBasedRegistry::Create()->SetStringValue(
        Registry::KeyPath(Registry::HKCU, GetRegistryKeyPath(Settings)), "DesktopOwnerSettings", "");
    if (noSettings.has_error()) {
        throw std::runtime_error("MainObjectEnvironment: " + noSettings.get_error());
    }
    // Set before the main object is made, so that its constructor can already read the switches.
    CommandLineInfo::Init(Base::CommandLine({L"CorvaneQEL", L"--no-ui"}), std::wstring());
    m_mainObject = std::make_unique<CorvaneQEL>();
    // No outside app directory either: a port where nothing listens.
    CorvaneQELTest::Config().SetAppDirectoryUrl(L"https://127.0.0.1:1");
}

// Undoes SetUp in reverse: the main object goes while its variables and folder still exist, and
// the folder goes only once no variable points into it.
void MainObjectEnvironment::TearDown()
{
    m_mainObject.reset();
    m_environment.reset();
    m_folder.reset();
    g_folder.clear();
    ProxyFreeEnvironment::TearDown();
}

const std::filesystem::path& MainObjectEnvironment::Folder()
{
    return g_folder;
}

}  // namespace TestSupport
