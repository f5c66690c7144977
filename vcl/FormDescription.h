#pragma once
// The text form of a stored form description (a .dfm file), read into a tree:
//
//   object Form2: TForm2          <- object Name: Class (or just "object Class": unnamed)
//     Caption = 'GPU '#39'x'''    <- Property = value; names may be dotted (Font.Name)
//     Font.Style = [fsBold]
//     object Timer1: TTimer       <- a component the form owns
//       Interval = 200
//     end
//   end
//
// Values: integers (signed, 32-bit), strings ('quoted', '' for a quote, #nnn for a UTF-16 code
// unit, pieces run together like 'a'#13'b' or joined by + across lines), identifiers (True,
// clBtnFace, handler names) and sets of identifiers ([] or [fsBold, fsItalic]). Floating-point
// numbers, lists, collections and binary data are not needed by our forms and are refused.
// The keywords object and end are matched in any case; names are kept as written.

#include <string>
#include <string_view>
#include <vector>

struct PropertyValue {
  enum class Kind { Integer, String, Identifier, Set };

  Kind kind = Kind::Integer;
  int integer = 0;
  std::wstring text;                   // the string, or the identifier
  std::vector<std::wstring> elements;  // the set's identifiers

  // Each raises Exception ("needs an integer, not a string") if the value is of another kind.
  int AsInteger() const;
  const std::wstring& AsString() const;
  const std::wstring& AsIdentifier() const;
  bool AsBoolean() const;  // the identifier True or False
  const std::vector<std::wstring>& AsSet() const;
};

struct StoredProperty {
  std::wstring name;  // dotted as written: Font.Name
  PropertyValue value;
  int line = 0;
};

struct ObjectDescription {
  std::wstring name;  // empty for "object TClass"
  std::wstring className;
  int line = 0;
  std::vector<StoredProperty> properties;
  std::vector<ObjectDescription> children;
};

// Reads the text form. Raises Exception "<source> line N: <what is wrong>" for malformed text.
ObjectDescription ParseFormDescription(std::wstring_view text, std::wstring_view source);

// The bytes of a description as compiled into the exe, as text: UTF-16LE with a byte-order mark,
// UTF-8 with or without one, or else the system's ANSI code page (as older tools wrote it).
std::wstring DecodeFormDescription(std::string_view bytes);
