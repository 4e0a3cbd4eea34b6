/*
 * Builds the result of making an application, asserting that a failure carries no Success status
 * and a success carries an application.
 */
#include "Interfaces/ApplicationsController.h"

#include <utility>

#include "Utils/Assert/QelAsserts.h"

ApplicationsController::CreateAppResult::CreateAppResult(StatusCode failure) : status(failure)
{
    QEL_ASSERT(status != StatusCode::Success);
}

ApplicationsController::CreateAppResult::CreateAppResult(std::shared_ptr<CorvaneApp> created)
    : status(StatusCode::Success), app(std::move(created))
{
    QEL_ASSERT(app);
}
