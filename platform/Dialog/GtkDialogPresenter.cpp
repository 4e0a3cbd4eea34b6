#include "platform/Dialog/GtkDialogPresenter.h"

#include <errno.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/RunLoop/GLibRunLoopDriver.h"

namespace Platform {

namespace {

constexpr int kBorder = 12;
// Room beside the title in a window manager's title bar: its icon and its
// buttons (close, maximise, minimise), with their spacing.
constexpr int kTitleBarButtonsRoom = 160;

// The thread that started GTK; every widget is made and changed there.
std::atomic<std::thread::id> g_gtkThread;

#ifdef QEL_TEST_HOOKS
// Named once by Start; written on the GTK thread only.
std::string g_downloadRecord;
#endif

// Appends the line to the download window's record, when one is named.
void RecordDownload(const std::string& line)
{
#ifdef QEL_TEST_HOOKS
    if (!g_downloadRecord.empty()) {
        std::ofstream(g_downloadRecord, std::ios::app) << line << '\n';
    }
#else
    (void)line;
#endif
}

bool OnGtkThread()
{
    return std::this_thread::get_id() == g_gtkThread.load();
}

// Runs the task on the GTK thread: at once when called there, otherwise
// queued to its loop (in the order queued).
void RunOnGtkThread(std::function<void()> task)
{
    if (OnGtkThread()) {
        task();
        return;
    }
    GSource* idle = g_idle_source_new();
    g_source_set_priority(idle, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(idle, g_main_context_default());
    g_source_unref(idle);
}

// Connects a handler that gets a shared state, which lives as long as the
// connection.
template <typename State, typename Handler>
void Connect(GtkWidget* widget, const char* signal, Handler handler, const std::shared_ptr<State>& state)
{
    g_signal_connect_data(
        widget, signal, G_CALLBACK(handler), new std::shared_ptr<State>(state),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<State>*>(data); }, GConnectFlags(0));
}

const char* IconName(DialogStyle style)
{
    switch (style) {
    case DialogStyle::Warning:
        return "dialog-warning";
    case DialogStyle::Critical:
        return "dialog-error";
    case DialogStyle::Informational:
        return "dialog-information";
    }
    return "dialog-information";
}

GtkWidget* WrappedLabel(const std::string& text, bool bold)
{
    GtkWidget* label = gtk_label_new(nullptr);
    if (bold) {
        gchar* markup = g_markup_printf_escaped("<b>%s</b>", text.c_str());
        gtk_label_set_markup(GTK_LABEL(label), markup);
        g_free(markup);
    } else {
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
    }
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    return label;
}

// The width of the title as title bars commonly draw it: in bold, in the
// window's font.
int TitleWidth(GtkWidget* window, const std::string& title)
{
    PangoLayout* layout = gtk_widget_create_pango_layout(window, nullptr);
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", title.c_str());
    pango_layout_set_markup(layout, markup, -1);
    g_free(markup);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width;
}

// One question window, from its opening until its answer.
struct QuestionWindow {
    // Guards done and answer; the answered condition waits on it.
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    QuestionAnswer answer;
    // GTK thread only.
    GtkWidget* dialog = nullptr;
    GMainLoop* nested = nullptr;
};

// On the GTK thread: the first answer counts; the window goes with it.
void Finish(const std::shared_ptr<QuestionWindow>& window, QuestionAnswer answer)
{
    {
        std::lock_guard<std::mutex> lock(window->mutex);
        if (window->done) {
            return;
        }
        window->done = true;
        window->answer = answer;
    }
    if (GtkWidget* dialog = std::exchange(window->dialog, nullptr)) {
        gtk_widget_destroy(dialog);
    }
    if (window->nested) {
        g_main_loop_quit(window->nested);
    }
    window->answered.notify_all();
}

void OnResponse(GtkDialog*, gint response, gpointer data)
{
    const std::shared_ptr<QuestionWindow> window = *static_cast<std::shared_ptr<QuestionWindow>*>(data);
    Finish(window, response >= 0 ? QuestionAnswer(static_cast<std::size_t>(response)) : std::nullopt);
}

// On the GTK thread.
void OpenQuestion(const std::shared_ptr<QuestionWindow>& window, const QuestionDialog& question)
{
    {
        std::lock_guard<std::mutex> lock(window->mutex);
        if (window->done) {
            return;
        }
    }
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // However short its text, the box is wide enough for a title bar to show
    // the whole title.
    gtk_widget_set_size_request(dialog, TitleWidth(dialog, question.title) + kTitleBarButtonsRoom, -1);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kBorder);
    gtk_container_set_border_width(GTK_CONTAINER(row), kBorder);
    gtk_box_pack_start(
        GTK_BOX(row), gtk_image_new_from_icon_name(IconName(question.style), GTK_ICON_SIZE_DIALOG), FALSE, FALSE, 0);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, kBorder / 2);
    if (!question.header.empty()) {
        gtk_box_pack_start(GTK_BOX(texts), WrappedLabel(question.header, true), FALSE, FALSE, 0);
    }
    if (!question.text.empty()) {
        gtk_box_pack_start(GTK_BOX(texts), WrappedLabel(question.text, false), FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);

    GtkWidget* defaultButton = nullptr;
    for (std::size_t index = 0; index < question.buttons.size(); ++index) {
        GtkWidget* button = gtk_button_new_with_label(question.buttons[index].c_str());
        gtk_widget_set_can_default(button, TRUE);
        gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, static_cast<gint>(index));
        if (index == 0) {
            defaultButton = button;
        }
    }
    // Escape and the window's close button answer GTK_RESPONSE_DELETE_EVENT.
    Connect(dialog, "response", OnResponse, window);
    window->dialog = dialog;
    gtk_widget_show_all(dialog);
    if (defaultButton) {
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
        gtk_widget_grab_focus(defaultButton);
    }
    gtk_window_present(GTK_WINDOW(dialog));
}

// Shows the question and waits for its answer or its dismissal.
QuestionAnswer ShowQuestion(const QuestionDialog& question, std::stop_token dismissal)
{
    if (dismissal.stop_requested()) {
        return std::nullopt;
    }
    const auto window = std::make_shared<QuestionWindow>();
    RunOnGtkThread([window, question] { OpenQuestion(window, question); });
    const std::stop_callback onDismissal(
        dismissal, [window] { RunOnGtkThread([window] { Finish(window, std::nullopt); }); });
    if (OnGtkThread()) {
        // The thread's loop goes on in a nested loop until the answer.
        GMainLoop* nested = g_main_loop_new(g_main_context_default(), FALSE);
        window->nested = nested;
        bool done;
        {
            std::lock_guard<std::mutex> lock(window->mutex);
            done = window->done;
        }
        if (!done) {
            g_main_loop_run(nested);
        }
        window->nested = nullptr;
        g_main_loop_unref(nested);
    }
    std::unique_lock<std::mutex> lock(window->mutex);
    window->answered.wait(lock, [&] { return window->done; });
    return window->answer;
}

// The download window's state, shared by the progress object and the
// window's handlers.
struct ProgressWindow {
    // Guards cancel, the counts and updateQueued.
    std::mutex mutex;
    std::function<void()> cancel;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    bool updateQueued = false;
    // GTK thread only; null once closed.
    GtkWidget* window = nullptr;
    GtkWidget* bar = nullptr;
    GtkWidget* bytes = nullptr;
    GtkWidget* cancelButton = nullptr;
};

// What the Cancel button does, on the GTK thread: once a cancel handler is
// set, the button is disabled and the handler called, at most once.
void Cancel(const std::shared_ptr<ProgressWindow>& progress)
{
    // Called under the lock, so that the progress object cannot go meanwhile.
    std::lock_guard<std::mutex> lock(progress->mutex);
    if (std::function<void()> cancel = std::exchange(progress->cancel, nullptr)) {
        gtk_widget_set_sensitive(progress->cancelButton, FALSE);
        cancel();
    }
}

void OnCancelClicked(GtkButton*, gpointer data)
{
    Cancel(*static_cast<std::shared_ptr<ProgressWindow>*>(data));
}

// The window's close button and the window manager's close key: Cancel. The
// window itself stays until its progress object goes.
gboolean OnCloseRequested(GtkWidget*, GdkEvent*, gpointer data)
{
    Cancel(*static_cast<std::shared_ptr<ProgressWindow>*>(data));
    return TRUE;
}

gboolean OnKeyPressed(GtkWidget*, GdkEventKey* event, gpointer data)
{
    if (event->keyval != GDK_KEY_Escape) {
        return FALSE;
    }
    Cancel(*static_cast<std::shared_ptr<ProgressWindow>*>(data));
    return TRUE;
}

void OpenProgress(const std::shared_ptr<ProgressWindow>& progress, const std::string& title)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 500, -1);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    Connect(window, "delete-event", OnCloseRequested, progress);
    Connect(window, "key-press-event", OnKeyPressed, progress);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, kBorder / 2);
    gtk_container_set_border_width(GTK_CONTAINER(column), kBorder);
    gtk_box_pack_start(GTK_BOX(column), gtk_label_new(title.c_str()), FALSE, FALSE, 0);
    progress->bar = gtk_progress_bar_new();
    gtk_box_pack_start(GTK_BOX(column), progress->bar, FALSE, FALSE, 0);
    progress->bytes = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(column), progress->bytes, FALSE, FALSE, 0);
    progress->cancelButton = gtk_button_new_with_label("Cancel");
    gtk_widget_set_halign(progress->cancelButton, GTK_ALIGN_END);
    gtk_widget_set_no_show_all(progress->cancelButton, TRUE);
    Connect(progress->cancelButton, "clicked", OnCancelClicked, progress);
    gtk_box_pack_start(GTK_BOX(column), progress->cancelButton, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);
    progress->window = window;
    gtk_widget_show_all(window);
    RecordDownload("open " + title);
    {
        std::lock_guard<std::mutex> lock(progress->mutex);
        gtk_widget_set_visible(progress->cancelButton, progress->cancel != nullptr);
    }
    if (gtk_widget_get_visible(progress->cancelButton)) {
        gtk_widget_grab_focus(progress->cancelButton);
    }
}

std::string FormattedSize(std::uint64_t bytes)
{
    gchar* text = g_format_size(bytes);
    std::string result(text);
    g_free(text);
    return result;
}

void ShowProgress(const std::shared_ptr<ProgressWindow>& progress)
{
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    {
        std::lock_guard<std::mutex> lock(progress->mutex);
        progress->updateQueued = false;
        received = progress->received;
        total = progress->total;
    }
    if (!progress->window) {
        return;
    }
    RecordDownload("bar " + std::to_string(received) + " " + (total ? std::to_string(*total) : "-"));
    if (total && *total > 0) {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress->bar),
            std::min(1.0, static_cast<double>(received) / static_cast<double>(*total)));
        gtk_label_set_text(
            GTK_LABEL(progress->bytes), (FormattedSize(received) + " of " + FormattedSize(*total)).c_str());
    } else {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress->bar));
        gtk_label_set_text(GTK_LABEL(progress->bytes), FormattedSize(received).c_str());
    }
}

}  // namespace

class GtkDialogPresenter::Progress : public DownloadProgress {
public:
    explicit Progress(const std::string& title) : m_progress(std::make_shared<ProgressWindow>())
    {
        RunOnGtkThread([progress = m_progress, title] { OpenProgress(progress, title); });
    }

    ~Progress() override
    {
        {
            std::lock_guard<std::mutex> lock(m_progress->mutex);
            m_progress->cancel = nullptr;
        }
        RunOnGtkThread([progress = m_progress] {
            if (GtkWidget* window = std::exchange(progress->window, nullptr)) {
                gtk_widget_destroy(window);
                RecordDownload("close");
            }
        });
    }

    void Update(std::uint64_t received, std::optional<std::uint64_t> total) override
    {
        {
            std::lock_guard<std::mutex> lock(m_progress->mutex);
            m_progress->received = received;
            m_progress->total = total;
            // Updates that arrive faster than the window is drawn are merged.
            if (std::exchange(m_progress->updateQueued, true)) {
                return;
            }
        }
        RunOnGtkThread([progress = m_progress] { ShowProgress(progress); });
    }

    void SetCancelHandler(std::function<void()> cancel) override
    {
        {
            std::lock_guard<std::mutex> lock(m_progress->mutex);
            m_progress->cancel = std::move(cancel);
        }
        RunOnGtkThread([progress = m_progress] {
            if (progress->window) {
                gtk_widget_show(progress->cancelButton);
                gtk_widget_grab_focus(progress->cancelButton);
            }
        });
    }

private:
    const std::shared_ptr<ProgressWindow> m_progress;
};

// Start's work inside this library, which may construct the presenter.
struct GtkDialogPresenterLibrary {
    static std::shared_ptr<GtkDialogPresenter> Start()
    {
        if (!g_get_prgname()) {
            g_set_prgname(program_invocation_short_name);
        }
        // The process's locale stays as it was: texts and numbers it writes do
        // not change with the desktop's language.
        gtk_disable_setlocale();
        if (!gtk_init_check(nullptr, nullptr)) {
            return nullptr;
        }
        g_gtkThread = std::this_thread::get_id();
        GLibRunLoopDriver::AttachCurrentThread();
#ifdef QEL_TEST_HOOKS
        if (const char* record = std::getenv(GtkDialogPresenter::kDownloadRecordTestVariable);
            record && record[0] == '/') {
            g_downloadRecord = record;
        }
#endif
        return std::shared_ptr<GtkDialogPresenter>(new GtkDialogPresenter());
    }
};

QuestionAnswer GtkDialogPresenter::PresentQuestion(const QuestionDialog& dialog, std::stop_token dismissal)
{
    return ShowQuestion(dialog, std::move(dismissal));
}

void GtkDialogPresenter::ShowMessageBox(MessageBoxStyle style, const std::string& message)
{
    QuestionDialog box;
    box.style = style == MessageBoxStyle::Error ? DialogStyle::Critical : DialogStyle::Informational;
    box.title = g_get_prgname();
    box.text = message;
    box.buttons = {"Ok"};
    (void)ShowQuestion(box, std::stop_token());
}

std::unique_ptr<DownloadProgress> GtkDialogPresenter::ShowDownloadProgress(const std::string& title)
{
    return std::make_unique<Progress>(title);
}

}  // namespace Platform

// The library's entry point, looked up by name once the program opened it.
extern "C" [[gnu::visibility("default")]] void QelStartGtkDialogPresenter(
    std::shared_ptr<Platform::GtkDialogPresenter>* presenter)
{
    *presenter = Platform::GtkDialogPresenterLibrary::Start();
}
