#pragma once

#include <map>
#include <memory>

#include "Dialog/DialogManager.h"
#include "Utils/Threading/TaskDelegatorImpl.h"
#include "Utils/Threading/ThreadIdChecker.h"

namespace Dialog {

// One service lives at a time: building a second while another lives is
// reported; once a service is gone, the next may be built.
class DialogManagerImpl : public DialogManager {
public:
    // The delegator runs each dialog on a thread of its own; its owner thread
    // must be this thread.
    explicit DialogManagerImpl(Threading::TaskDelegatorImpl* delegator);
    ~DialogManagerImpl() override;

    void Shutdown() override;
    DialogId ShowDialog(
        const Contents& contents, ResultCallback callback, UiEnabled uiEnabled, Result defaultResult) override;
    void DismissDialog(DialogId id) override;
    bool IsDialogShown(DialogId id) override;

private:
    static util::ValueOrError<Result> ShowDialogImpl(Threading::ThreadIdChecker thread_id_checker, DialogId id,
        Contents contents, UiEnabled uiEnabled, Result defaultResult);
    void OnShowDialogImplResult(DialogId id, util::ValueOrError<Result> answer);

    Threading::ThreadIdChecker thread_id_checker_;
    Threading::TaskDelegatorImpl* delegator_;
    std::map<DialogId, ResultCallback> open_requests_;
    // Replies that arrive after the service is gone find this expired.
    std::shared_ptr<DialogManagerImpl*> self_;
    // Whether this service was the only one when it was built.
    bool m_holdsServiceThread = false;
};

}  // namespace Dialog
