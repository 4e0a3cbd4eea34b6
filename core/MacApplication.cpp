#include "MacApplication.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "MessageBus/UnixSocket.h"
#include "Utils/Assert/QelAsserts.h"
#include "Utils/Base/TextConversions.h"
#include "Utils/CommandLine/CommandLineInfo.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/url/GURL.h"
#include "Utils/Process/Process.h"
#include "platform/App/PlatformApp.h"
#include "platform/RunLoop/RunLoop.h"

namespace Utils::Application {

namespace {

// Keeps the logic thread's run loop company; it does nothing.
constexpr auto kKeepAliveInterval = std::chrono::seconds(60);

}  // namespace

// The shell's answers to the desktop application object.
class AppDelegate : public Platform::AppDelegate {
public:
    explicit AppDelegate(MacApplication* app) : m_app(app) { }

    void WillFinishLaunching() override
    {
        const std::string text = "Setting handler for cvn(s) links";
        Platform::WriteSystemLog(text);
        QEL_LOG(INFO, "CVN_LINK") << text;
    }

    void OpenLink(const std::string& link) override
    {
        const std::string text = "Received cvn(s) link: " + link;
        Platform::WriteSystemLog(Log::OutsideText(text));
        QEL_LOG(INFO, "CVN_LINK") << text;
        m_app->HandleCustomProtocolRequest(link);
    }

    void DidFinishLaunching() override
    {
        m_app->m_isLaunched = true;
        std::thread([] { MacApplication::GetInstance()->Run(); }).detach();
    }

    void ShouldTerminate() override
    {
        QEL_LOG(INFO, "VERBOSE") << "Terminating QEL.";
        // The bus sockets are never destroyed on this road; their files
        // would keep the next copy of another user from listening.
        UnixSocket::RemoveAllSocketFiles();
        Log::Flush();
    }

private:
    MacApplication* m_app;
};

MacApplication* MacApplication::s_instance = nullptr;

MacApplication::MacApplication()
{
    QEL_ASSERT(s_instance == nullptr);
    s_instance = this;
}

MacApplication::~MacApplication()
{
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

MacApplication* MacApplication::GetInstance()
{
    return s_instance;
}

int MacApplication::Main(MacApplication* app, int argc, char** argv)
{
    const Platform::LaunchArguments launch = Platform::SplitLaunchArguments(argc, argv);
    Base::CommandLine::Tokens tokens;
    for (const std::string& argument : launch.arguments) {
        tokens.push_back(base::UTF8ToWide(argument));
    }
    app->m_cmd = Base::CommandLine(tokens);
    static AppDelegate delegate(app);
    Platform::PlatformApp::Run(delegate, launch.links);
}

void MacApplication::Run()
{
    const std::shared_ptr<Platform::RunLoop> loop = Platform::RunLoop::Current();
    {
        std::lock_guard<std::mutex> lock(m_logicLoopMutex);
        m_logicLoop = loop;
    }
    const int result = InitInstance();
    if (result != 0) {
        int noCodeYet = 0;
        m_exitCode.compare_exchange_strong(noCodeYet, result);
    }
    // A failed start-up, or a Quit with a code other than 0 during it, skips
    // the run loop.
    if (m_exitCode == 0) {
        const auto keepAlive = loop->AddTimer(kKeepAliveInterval, true, [] {});
        loop->Run();
    }
    ExitInstance();
    EndProcess();
}

void MacApplication::Quit(int exitCode)
{
    m_exitCode = exitCode;
    std::lock_guard<std::mutex> lock(m_logicLoopMutex);
    if (m_logicLoop) {
        m_logicLoop->Post([] { Platform::RunLoop::Current()->Stop(); });
    }
}

void MacApplication::HandleCustomProtocolRequest(const std::string& url)
{
    QEL_LOG(INFO, "MAC_APPLICATION") << "Got cvn link: " << url;
    if (m_isLaunched) {
        HandleCvnLinkLaunch(GURL(url));
        return;
    }
    // The program was started by the link: a new copy handles it, after this
    // one has ended when it holds the lock the copy needs.
    QEL_ASSERT(m_cmd.AsTokens(Base::CommandLine::WithBinary::Yes).size() == 1);
    m_cmd.AppendSwitchWithValue(L"--config", base::UTF8ToWide(url));
    if (HoldsSingleInstanceLock()) {
        m_cmd.AppendSwitchWithValue(L"--wait-for-parent", std::to_wstring(getpid()));
    }
    LaunchProcess(m_cmd, std::nullopt);
    Platform::PlatformApp::Terminate();
}

void MacApplication::InitCommandLineInfo()
{
    CommandLineInfo::Init(m_cmd, std::wstring());
}

void MacApplication::EndProcess()
{
    Log::Flush();
    Platform::PlatformApp::Exit(m_exitCode);
}

}  // namespace Utils::Application
