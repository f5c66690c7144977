/*
 * Checks the path from the bytes of a form description to typed values. DecodeFormDescription
 * turns bytes into wide text, ParseFormDescription builds a tree of objects whose properties
 * remember their line, and the As functions of PropertyValue hand out a value or refuse one of
 * another kind. Most input is short text held in tables of cases; one test reads the real
 * description from this program's resources.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "vcl/FormDescription.h"
#include "vcl/SysUtils.h"

namespace {

using Kind = PropertyValue::Kind;

// Turns a refusal into a string, so a table can compare whole messages. The name Test passed here
// comes back at the start of each message, and text that parses gives a marker that matches none
// of them.
std::wstring messageOf(std::wstring_view text) {
  try {
    ParseFormDescription(text, L"Test");
  } catch (const Exception& e) {
    return e.Message.str();
  }
  return L"(no exception)";
}

// The main window's description as the program gets it: ui/Unit2.dfm, compiled into this exe
// by linking ui, read back from the resource.
std::wstring mainWindowsDescription() {
  HMODULE exe = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(exe, L"TFORM2", MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!resource) return L"(no TFORM2 resource)";
  // The resource bytes carry no terminating null to rely on, so SizeofResource sets the length of
  // the view. They belong to the loaded module and are not freed.
  const void* bytes = LockResource(LoadResource(exe, resource));
  return DecodeFormDescription(std::string_view(static_cast<const char*>(bytes), SizeofResource(exe, resource)));
}

TEST(FormDescription, ReadsTheMainWindowsDescription) {
  ObjectDescription root = ParseFormDescription(mainWindowsDescription(), L"TFORM2");

  EXPECT_EQ(root.name, L"Form2");
  EXPECT_EQ(root.className, L"TForm2");
  EXPECT_EQ(root.line, 1);
  // The fields that do not apply to a kind are expected to stay 0 or empty, so a value cannot
  // carry leftovers of another kind.
  struct Expected {
    std::wstring name;
    Kind kind;
    int integer;
    std::wstring text;
    int line;
  };
  const std::vector<Expected> expected = {
      {L"Left", Kind::Integer, 0, L"", 2},
      {L"Top", Kind::Integer, 0, L"", 3},
      {L"Caption", Kind::String, 0, L"GPU Zarno..", 4},
      {L"ClientHeight", Kind::Integer, 127, L"", 5},
      {L"ClientWidth", Kind::Integer, 382, L"", 6},
      {L"Color", Kind::Identifier, 0, L"clBtnFace", 7},
      {L"Font.Charset", Kind::Identifier, 0, L"DEFAULT_CHARSET", 8},
      {L"Font.Color", Kind::Identifier, 0, L"clWindowText", 9},
      {L"Font.Height", Kind::Integer, -11, L"", 10},
      {L"Font.Name", Kind::String, 0, L"Tahoma", 11},
      {L"Font.Style", Kind::Set, 0, L"", 12},
      {L"PixelsPerInch", Kind::Integer, 96, L"", 13},
      {L"TextHeight", Kind::Integer, 13, L"", 14},
  };
  ASSERT_EQ(root.properties.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const StoredProperty& property = root.properties[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(property.name, expected[i].name);
    EXPECT_EQ(property.value.kind, expected[i].kind);
    EXPECT_EQ(property.value.integer, expected[i].integer);
    EXPECT_EQ(property.value.text, expected[i].text);
    // Font.Style is an empty set, so its kind alone tells it from a value that was not read.
    EXPECT_TRUE(property.value.elements.empty());
    EXPECT_EQ(property.line, expected[i].line);
  }

  ASSERT_EQ(root.children.size(), 1u);
  const ObjectDescription& timer = root.children[0];
  EXPECT_EQ(timer.name, L"Timer1");
  EXPECT_EQ(timer.className, L"TTimer");
  EXPECT_EQ(timer.line, 15);
  ASSERT_EQ(timer.properties.size(), 2u);
  EXPECT_EQ(timer.properties[0].value.integer, 200);
  EXPECT_EQ(timer.properties[1].name, L"OnTimer");
  EXPECT_EQ(timer.properties[1].value.kind, Kind::Identifier);
  // An event handler is kept as a plain name; parsing does not look for the method.
  EXPECT_EQ(timer.properties[1].value.text, L"Timer1Timer");
  EXPECT_EQ(timer.properties[1].line, 17);
  EXPECT_TRUE(timer.children.empty());
}

struct ValueCase {
  const wchar_t* written;
  Kind kind;
  int integer;
  std::wstring text;
  std::vector<std::wstring> elements;
};

TEST(FormDescription, ReadsEachKindOfValue) {
  // In a string a doubled quote stands for one, and #n is the character with that code: 'a'#13'b'
  // gives a, carriage return, b, and #54788 is 0xD604, the first Hangul syllable. Quoted parts and
  // codes join directly, while a plus sign lets the string go on, even on the next line; a set may
  // span lines too. The lowest integer is written as -2147483647 - 1 because 2147483648 does not
  // fit an int.
  const ValueCase cases[] = {
      {L"-11", Kind::Integer, -11, L"", {}},
      {L"0", Kind::Integer, 0, L"", {}},
      {L"+7", Kind::Integer, 7, L"", {}},
      {L"2147483647", Kind::Integer, 2147483647, L"", {}},
      {L"-2147483648", Kind::Integer, -2147483647 - 1, L"", {}},
      {L"'GPU Zarno..'", Kind::String, 0, L"GPU Zarno..", {}},
      {L"''", Kind::String, 0, L"", {}},
      {L"'It''s'", Kind::String, 0, L"It's", {}},
      {L"''''", Kind::String, 0, L"'", {}},
      {L"'a'#13'b'", Kind::String, 0, L"a\rb", {}},
      {L"#72#105", Kind::String, 0, L"Hi", {}},
      {L"'GPU '#54788#51116' = 57'#10", Kind::String, 0, L"GPU \uD604\uC7AC = 57\n", {}},
      {L"'first ' +\n    'second' + #33", Kind::String, 0, L"first second!", {}},
      {L"clBtnFace", Kind::Identifier, 0, L"clBtnFace", {}},
      {L"True", Kind::Identifier, 0, L"True", {}},
      {L"Form2.Timer1", Kind::Identifier, 0, L"Form2.Timer1", {}},
      {L"[]", Kind::Set, 0, L"", {}},
      {L"[fsBold]", Kind::Set, 0, L"", {L"fsBold"}},
      {L"[fsBold, fsItalic,fsUnderline]", Kind::Set, 0, L"", {L"fsBold", L"fsItalic", L"fsUnderline"}},
      {L"[fsBold,\n    fsItalic]", Kind::Set, 0, L"", {L"fsBold", L"fsItalic"}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << testing::PrintToString(std::wstring(c.written)));
    // The value stands between P and a following property Q. One that stopped short or read too
    // far would lose Q or make the parse throw.
    std::wstring text = std::wstring(L"object A: TA\n  P = ") + c.written + L"\n  Q = 1\nend\n";
    ObjectDescription root = ParseFormDescription(text, L"Test");
    ASSERT_EQ(root.properties.size(), 2u);
    const PropertyValue& value = root.properties[0].value;
    EXPECT_EQ(value.kind, c.kind);
    EXPECT_EQ(value.integer, c.integer);
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.elements, c.elements);
    EXPECT_EQ(root.properties[1].name, L"Q");  // the value ended where it should
  }
}

TEST(FormDescription, ReadsNestedAndUnnamedObjectsWithAnyLineEndsAndKeywordCase) {
  ObjectDescription root = ParseFormDescription(
      L"\r\n"
      L"OBJECT Outer: TOuter\r\n"
      L"\tEnabled = False\r\n"
      L"  object Inner: TInner\r\n"
      L"    object TLeaf\r\n"
      L"      Tag = 3\r\n"
      L"    End\r\n"
      L"  end\r\n"
      L"  object Second: TSecond\r\n"
      L"  end\r\n"
      L"END\r\n"
      L"\r\n",
      L"Test");
  EXPECT_EQ(root.name, L"Outer");
  EXPECT_EQ(root.line, 2);
  ASSERT_EQ(root.properties.size(), 1u);
  EXPECT_EQ(root.properties[0].line, 3);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].name, L"Inner");
  EXPECT_EQ(root.children[1].name, L"Second");
  EXPECT_EQ(root.children[1].line, 9);
  ASSERT_EQ(root.children[0].children.size(), 1u);
  // With no colon the single word after object is the class, and the name stays empty.
  const ObjectDescription& leaf = root.children[0].children[0];
  EXPECT_EQ(leaf.name, L"");
  EXPECT_EQ(leaf.className, L"TLeaf");
  ASSERT_EQ(leaf.properties.size(), 1u);
  EXPECT_EQ(leaf.properties[0].value.integer, 3);
  EXPECT_EQ(leaf.properties[0].line, 6);
}

struct MalformedCase {
  const wchar_t* text;
  const wchar_t* message;  // the whole message, with the line
};

TEST(FormDescription, RefusesMalformedTextNamingTheLine) {
  const MalformedCase cases[] = {
      {L"", L"Test line 1: expected 'object' at the start of the description, found the end of the text"},
      {L"\n\nobjects A: TA\nend", L"Test line 3: expected 'object' at the start of the description, found 'objects'"},
      {L"object A: TA\n  Caption 'x'\nend", L"Test line 2: expected '=' after Caption, found '''"},
      {L"object A: TA\n  Left = 1\n", L"Test line 3: missing 'end' of object A (begun on line 1)"},
      {L"object A: TA\n  object B: TB\n  Left = 1\nend", L"Test line 4: missing 'end' of object A (begun on line 1)"},
      {L"object A: TA\n  Caption = 'open\nend", L"Test line 2: unterminated string"},
      {L"object A: TA\n  Left =\n  Top = 0\nend", L"Test line 2: expected a value after 'Left ='"},
      {L"object A: TA\n  Left = 2147483648\nend", L"Test line 2: the number is out of range (32-bit integers only)"},
      {L"object A: TA\n  Left = -2147483649\nend", L"Test line 2: the number is out of range (32-bit integers only)"},
      {L"object A: TA\n  Left = 12px\nend", L"Test line 2: unexpected 'px' in a number"},
      {L"object A: TA\n  Left = -\nend", L"Test line 2: expected digits after the sign, found the end of the line"},
      {L"object A: TA\n  Scale = 1.5\nend", L"Test line 2: floating-point values are not supported"},
      {L"object A: TA\n  Caption = 'a'#\nend", L"Test line 2: expected a character code after '#', found the end of the line"},
      {L"object A: TA\n  Caption = #65536\nend", L"Test line 2: character code out of range (#0 to #65535)"},
      {L"object A: TA\n  Caption = 'a' +\n  Left = 1\nend", L"Test line 3: expected a string after '+', found 'Left'"},
      {L"object A: TA\n  Font.Style = [fsBold\n  Left = 1\nend",
       L"Test line 3: expected ',' or ']' in the set of Font.Style, found 'Left'"},
      {L"object A: TA\n  Font.Style = [fsBold,]\nend", L"Test line 2: expected a name in the set of Font.Style, found ']'"},
      {L"object A: TA\n  Lines.Strings = (\n    'a')\nend", L"Test line 2: lists ( ) are not supported (Lines.Strings)"},
      {L"object A: TA\n  Items = <>\nend", L"Test line 2: collections < > are not supported (Items)"},
      {L"object A: TA\n  Picture.Data = {00}\nend", L"Test line 2: binary data { } is not supported (Picture.Data)"},
      {L"object A: TA\n  Left = @\nend", L"Test line 2: expected a value for Left, found '@'"},
      {L"object A: TA\n  Left = 1 2\nend", L"Test line 2: unexpected '2' after the value of Left"},
      {L"object A: TA\n  = 1\nend", L"Test line 2: expected a property, 'object' or 'end', found '='"},
      {L"object A:\nend", L"Test line 1: expected a class name after 'A:', found the end of the line"},
      {L"object\nend", L"Test line 1: expected a name after 'object', found the end of the line"},
      {L"object A: TA extra\nend", L"Test line 1: unexpected 'extra' after the class name TA"},
      {L"object A: TA\n  inherited B: TB\n  end\nend", L"Test line 2: inherited and inline objects are not supported"},
      {L"object A: TA\nend\nobject B: TB\nend", L"Test line 3: unexpected 'object' after the last 'end'"},
      {L"object A: TA\r\n  Left = 1\r\n  Top 2\r\nend\r\n", L"Test line 3: expected '=' after Top, found '2'"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text)));
    // The whole message is compared, so a change of wording or of line counting in the parser
    // shows up here.
    EXPECT_EQ(messageOf(c.text), c.message);
  }
}

TEST(FormDescriptionValue, RefusesAValueOfAnotherKind) {
  // One property of each kind, in the order string, integer, name, set; the calls below ask for a
  // kind the value does not have, and no conversion is made.
  ObjectDescription root =
      ParseFormDescription(L"object A: TA\n  S = 'x'\n  N = 5\n  I = Yes\n  B = [fsBold]\nend", L"Test");
  const PropertyValue& string = root.properties[0].value;
  const PropertyValue& number = root.properties[1].value;
  const PropertyValue& name = root.properties[2].value;
  const PropertyValue& set = root.properties[3].value;
  auto messageOfCall = [](auto call) -> std::wstring {
    try {
      call();
    } catch (const Exception& e) {
      return e.Message.str();
    }
    return L"(no exception)";
  };
  EXPECT_EQ(messageOfCall([&] { string.AsInteger(); }), L"needs an integer, not a string");
  EXPECT_EQ(messageOfCall([&] { number.AsString(); }), L"needs a string, not an integer");
  EXPECT_EQ(messageOfCall([&] { set.AsIdentifier(); }), L"needs a name, not a set");
  EXPECT_EQ(messageOfCall([&] { name.AsSet(); }), L"needs a set, not a name");
  // For a name the message quotes the name itself, as it could have been True or False; for
  // another kind it tells the kind.
  EXPECT_EQ(messageOfCall([&] { name.AsBoolean(); }), L"needs True or False, not Yes");
  EXPECT_EQ(messageOfCall([&] { number.AsBoolean(); }), L"needs True or False, not an integer");

  // The lower-case false shows that case does not matter in a Boolean.
  ObjectDescription booleans = ParseFormDescription(L"object A: TA\n  T = True\n  F = false\nend", L"Test");
  EXPECT_TRUE(booleans.properties[0].value.AsBoolean());
  EXPECT_FALSE(booleans.properties[1].value.AsBoolean());
}

TEST(FormDescriptionText, DecodesTheEncodingsToolsWrite) {
  // "object A: TA" + a Caption of two Hangul syllables, in each encoding.
  const std::wstring expected = L"Caption = '\uD604\uC7AC'";
  EXPECT_EQ(DecodeFormDescription("Caption = '\xED\x98\x84\xEC\x9E\xAC'"), expected);          // UTF-8
  // The literal is split after the byte order mark because a hex escape takes in all hex digits
  // that follow, and the C and a of Caption would be read as part of \xBF.
  EXPECT_EQ(DecodeFormDescription("\xEF\xBB\xBF" "Caption = '\xED\x98\x84\xEC\x9E\xAC'"), expected);  // with BOM
  std::string utf16 = "\xFF\xFE";
  for (wchar_t c : expected) {
    // The low byte goes first, to match the little-endian mark FF FE: 0xD604 becomes 04 D6. An
    // ASCII character adds a zero byte, which std::string holds like any other.
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  EXPECT_EQ(DecodeFormDescription(utf16), expected);
  EXPECT_EQ(DecodeFormDescription(""), L"");
  // Not UTF-8: read in the ANSI code page, where every ASCII character stays as it is.
  std::wstring ansi = DecodeFormDescription("Caption = 'caf\xE9'");
  // E9 would begin a three-byte UTF-8 sequence, but a quote follows, so the text is not valid
  // UTF-8. What E9 becomes depends on the code page, so only the 14 characters before it are
  // compared; the size of 16 adds one for E9 and one for the closing quote.
  EXPECT_EQ(ansi.substr(0, 14), L"Caption = 'caf");
  EXPECT_EQ(ansi.size(), 16u);
}

}  // namespace
