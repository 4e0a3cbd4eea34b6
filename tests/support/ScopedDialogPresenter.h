#pragma once

// Installs a dialog presenter for the life of the object and puts the one
// it replaced back when it goes.

#include <memory>

#include "platform/Dialog/DialogPresenter.h"

namespace TestSupport {

class ScopedDialogPresenter {
public:
    explicit ScopedDialogPresenter(std::shared_ptr<Platform::DialogPresenter> presenter)
        : m_previous(Platform::DialogPresenter::Install(std::move(presenter)))
    {
    }
    ~ScopedDialogPresenter() { Platform::DialogPresenter::Install(m_previous); }

    ScopedDialogPresenter(const ScopedDialogPresenter&) = delete;
    ScopedDialogPresenter& operator=(const ScopedDialogPresenter&) = delete;

private:
    std::shared_ptr<Platform::DialogPresenter> m_previous;
};

}  // namespace TestSupport
