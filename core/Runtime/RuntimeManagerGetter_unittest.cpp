/*
 * Checks the service from its factory to the manager it answers, with and without a bound host.
 * The host's function reads a local variable, so the test decides when the manager comes into
 * being.
 */
#include "Runtime/RuntimeManagerGetter.h"

#include <gtest/gtest.h>

#include "ScopedRuntimeHost.h"
#include "ScriptedRuntimeManager.h"

namespace QEL {
namespace {

TEST(RuntimeManagerGetterTest, AnswersTheManagerOfTheHostBoundWhenItWasBuilt)
{
    RuntimeManagerGetterFactory* factory = RuntimeManagerGetterFactory::GetInstance();
    EXPECT_EQ(factory->name(), std::string("RuntimeManagerGetter"));
    std::shared_ptr<RuntimeManager> made;
    // Held in an optional so that the test can unbind the host midway, while the getter lives on.
    std::optional<TestSupport::ScopedRuntimeHost> host{
        std::in_place, RuntimeHost{.runtimeManager = [&made] { return made; }}};
    ScopedTestingFactory ownService(factory, {});
    RuntimeManagerGetter* getter = RuntimeManagerGetterFactory::GetForContext();
    ASSERT_NE(getter, nullptr);
    EXPECT_EQ(RuntimeManagerGetterFactory::GetForContext(), getter);
    // Empty until the program has made its manager, then that one, also
    // after the host is unbound.
    EXPECT_EQ(getter->GetRuntimeManager(), nullptr);
    // The lambda captured the variable by reference, so the existing getter sees this assignment
    // without being rebuilt.
    made = std::make_shared<TestSupport::ScriptedRuntimeManager>();
    host.reset();
    EXPECT_EQ(getter->GetRuntimeManager(), made);
}

TEST(RuntimeManagerGetterTest, AnswersEmptyWhenBuiltWithoutAHost)
{
    ScopedTestingFactory ownService(RuntimeManagerGetterFactory::GetInstance(), {});
    EXPECT_EQ(RuntimeManagerGetterFactory::GetForContext()->GetRuntimeManager(), nullptr);
}

}  // namespace
}  // namespace QEL
