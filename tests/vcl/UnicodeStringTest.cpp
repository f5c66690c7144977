#include <gtest/gtest.h>

#include <string>

#include "vcl/UnicodeString.h"

namespace {

TEST(UnicodeStringSprintf, FormatsTheTemperatureCaptionExactly) {
  UnicodeString caption;
  EXPECT_EQ(caption.sprintf(L"GPU \uD604\uC7AC\uC628\uB3C4 = %d\n", 57).str(),
            std::wstring({L'G', L'P', L'U', L' ', 0xD604, 0xC7AC, 0xC628, 0xB3C4, L' ', L'=', L' ', L'5', L'7', L'\n'}));
  EXPECT_EQ(caption.sprintf(L"%d", -12).str(), L"-12");
  EXPECT_EQ(caption.sprintf(L"= %d\n", 0).str(), L"= 0\n");
}

TEST(UnicodeStringSprintf, ReplacesTheContentsAndReturnsTheSameString) {
  UnicodeString text(L"a much longer text than what comes next");
  UnicodeString& returned = text.sprintf(L"%d", 7);
  EXPECT_EQ(&returned, &text);
  EXPECT_EQ(text.str(), L"7");
}

// Longer than the first buffer: formatted again into one that fits.
TEST(UnicodeStringSprintf, FormatsTextLongerThanItsFirstBuffer) {
  for (size_t length : {127u, 128u, 129u, 5000u}) {
    std::wstring expected(length - 2, L'x');
    expected += L"42";
    EXPECT_EQ(UnicodeString().sprintf(L"%ls%d", std::wstring(length - 2, L'x').c_str(), 42).str(), expected)
        << "length " << length;
  }
}

TEST(UnicodeString, WidensNarrowTextAndKeepsEmptyAndNull) {
  EXPECT_EQ(UnicodeString("GPU 57").str(), L"GPU 57");
  EXPECT_TRUE(UnicodeString(static_cast<const wchar_t*>(nullptr)).IsEmpty());
  EXPECT_TRUE(UnicodeString("").IsEmpty());
  EXPECT_EQ(UnicodeString(L"abc").Length(), 3);
}

}  // namespace
