/*
 * Reports dialogs as lines of text on one output stream instead of opening windows. Questions,
 * message boxes and download progress hold the same mutex while they write, so a dialog of several
 * lines stays in one piece. A progress object keeps its own share of that mutex but only a
 * reference to the stream, and remembers the last step written so that frequent updates give few
 * lines.
 */
#include "platform/Dialog/HeadlessDialogPresenter.h"

#include <iostream>

namespace Platform {

// Writes the progress in steps of ten percent, or the bytes received when the
// total is unknown, each step once.
class HeadlessDialogPresenter::Progress : public DownloadProgress {
public:
    Progress(std::ostream& out, std::shared_ptr<std::mutex> outMutex, std::string title)
        : m_out(out), m_outMutex(std::move(outMutex)), m_title(std::move(title))
    {
        Write("started");
    }

    ~Progress() override { Write("closed"); }

    void Update(std::uint64_t received, std::optional<std::uint64_t> total) override
    {
        // A zero total counts as unknown, which also keeps it out of the division below. 2500000
        // bytes are step 2; once that is written, the next line waits for 3145728 bytes.
        if (!total || *total == 0) {
            if (received / kUnknownTotalStep != m_lastStep) {
                m_lastStep = received / kUnknownTotalStep;
                Write(std::to_string(received) + " bytes");
            }
            return;
        }
        // Receiving more than the total still counts as 100.
        const std::uint64_t percent = received >= *total ? 100 : received * 100 / *total;
        // 350 of 1000 bytes is 35 percent, step 3, written as "30%". A jump from there to 72
        // percent writes "70%" alone.
        if (percent / 10 != m_lastStep) {
            m_lastStep = percent / 10;
            Write(std::to_string(m_lastStep * 10) + "%");
        }
    }

private:
    static constexpr std::uint64_t kUnknownTotalStep = 1024 * 1024;

    void Write(const std::string& status)
    {
        std::lock_guard<std::mutex> lock(*m_outMutex);
        m_out << "Download progress \"" << m_title << "\": " << status << std::endl;
    }

    std::ostream& m_out;
    std::shared_ptr<std::mutex> m_outMutex;
    std::string m_title;
    std::uint64_t m_lastStep = 0;
};

HeadlessDialogPresenter::HeadlessDialogPresenter() : HeadlessDialogPresenter(std::cerr) { }

HeadlessDialogPresenter::HeadlessDialogPresenter(std::ostream& out)
    : m_out(out), m_outMutex(std::make_shared<std::mutex>())
{
}

QuestionAnswer HeadlessDialogPresenter::PresentQuestion(const QuestionDialog& dialog, std::stop_token)
{
    std::lock_guard<std::mutex> lock(*m_outMutex);
    m_out << "Dialog " << dialog.id << " (" << DialogStyleName(dialog.style) << "): " << dialog.title << "\n"
          << "  " << dialog.header << "\n";
    if (!dialog.text.empty()) {
        m_out << "  " << dialog.text << "\n";
    }
    m_out << "  Buttons:";
    for (const std::string& button : dialog.buttons) {
        m_out << " [" << button << "]";
    }
    m_out << "\n  No user interface: answered as dismissed" << std::endl;
    // The empty answer is what tells the caller of a dismissal.
    return std::nullopt;
}

void HeadlessDialogPresenter::ShowMessageBox(MessageBoxStyle, const std::string& message)
{
    std::lock_guard<std::mutex> lock(*m_outMutex);
    m_out << message << std::endl;
}

std::unique_ptr<DownloadProgress> HeadlessDialogPresenter::ShowDownloadProgress(const std::string& title)
{
    return std::make_unique<Progress>(m_out, m_outMutex, title);
}

}  // namespace Platform
