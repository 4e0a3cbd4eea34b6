#include "Runtime/RuntimeManagerGetter.h"

#include <gtest/gtest.h>

#include "CorvaneQEL.h"

namespace QEL {
namespace {

TEST(RuntimeManagerGetterTest, AnswersEmptyBeforeTheMainObjectHasAManager)
{
    ASSERT_EQ(CorvaneQEL::GetInstance(), nullptr);
    RuntimeManagerGetterFactory* factory = RuntimeManagerGetterFactory::GetInstance();
    ScopedTestingFactory ownService(factory, {});
    EXPECT_EQ(factory->name(), std::string("RuntimeManagerGetter"));
    RuntimeManagerGetter* getter = RuntimeManagerGetterFactory::GetForContext();
    ASSERT_NE(getter, nullptr);
    EXPECT_EQ(RuntimeManagerGetterFactory::GetForContext(), getter);
    EXPECT_EQ(getter->GetRuntimeManager(), nullptr);
}

}  // namespace
}  // namespace QEL
