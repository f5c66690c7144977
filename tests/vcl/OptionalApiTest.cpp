// Looking up a system function by the name its header gives it. Built as a Unicode program, where
// the header's SetDllDirectory is a macro for SetDllDirectoryW.
#ifndef UNICODE
#define UNICODE
#endif

#include <gtest/gtest.h>

#include <string_view>
#include <type_traits>

#include "vcl/OptionalApi.h"

namespace {

// The compiler's proof: one expansion of the macro's name gives the looked-up name and the type.
constexpr auto kSetDllDirectory = OPTIONAL_API_EXPORT(SetDllDirectory);
static_assert(std::string_view(kSetDllDirectory.name) == "SetDllDirectoryW");
static_assert(std::is_same_v<decltype(kSetDllDirectory)::Type, decltype(&SetDllDirectoryW)>);

TEST(OptionalApi, AFunctionNamedByAMacroIsTheFunctionItMeans) {
  auto found = OPTIONAL_API_LOOK_UP(optionalapi::kernel32(), SetDllDirectory);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(reinterpret_cast<void (*)()>(found),
            optionalapi::procedure(optionalapi::kernel32(), "SetDllDirectoryW"));
}

TEST(OptionalApi, NothingIsFoundInADllThatCouldNotBeLoaded) {
  EXPECT_EQ(OPTIONAL_API_LOOK_UP(nullptr, SetDllDirectory), nullptr);
}

}  // namespace
