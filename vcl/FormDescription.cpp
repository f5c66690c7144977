/*
 * Turns the bytes of a stored form description into text, and that text into a tree of objects,
 * properties and typed values. DecodeFormDescription settles the encoding; ParseFormDescription
 * then runs a recursive-descent Parser from front to back, where parseObject calls itself for
 * nested objects and parseProperty has parseValue choose a reader by the value's first character.
 * The readers share one position and one line counter, and the first error ends the parse with an
 * Exception. Whether a value suits its property is checked later, by the As... accessors; their
 * messages carry no line, so the caller has to add it.
 */
#include "vcl/FormDescription.h"

#include <windows.h>

#include <climits>
#include <cwctype>

#include "vcl/SysUtils.h"

namespace {

const wchar_t* kindName(PropertyValue::Kind kind) {
  switch (kind) {
    case PropertyValue::Kind::Integer: return L"an integer";
    case PropertyValue::Kind::String: return L"a string";
    case PropertyValue::Kind::Identifier: return L"a name";
    case PropertyValue::Kind::Set: return L"a set";
  }
  return L"a value";
}

// The message is only a fragment, such as "needs an integer, not a string"; whoever applies the
// property puts the place and the name in front.
[[noreturn]] void wrongKind(PropertyValue::Kind wanted, PropertyValue::Kind found) {
  throw Exception(UnicodeString(std::wstring(L"needs ") + kindName(wanted) + L", not " + kindName(found)));
}

// A digit may continue a name but not start one, so parseValue can tell a number from a name by
// its first character.
bool isIdentifierStart(wchar_t c) { return c == L'_' || std::iswalpha(c); }
bool isIdentifierPart(wchar_t c) { return c == L'_' || std::iswalnum(c); }
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
// Folds only the text, not the keyword it is compared with, so keywords passed to atKeyword must
// be in lower case.
wchar_t lowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Keeps views, not copies: text and source must outlive the parser. pos_ never passes
// text_.size(); the unsigned subtraction in atKeyword relies on that.
class Parser {
 public:
  Parser(std::wstring_view text, std::wstring_view source) : text_(text), source_(source) {}

  ObjectDescription parseRoot() {
    skipSpace();
    if (!atKeyword(L"object")) fail(L"expected 'object' at the start of the description, found " + found());
    ObjectDescription root = parseObject();
    skipSpace();
    if (!atEnd()) fail(L"unexpected " + found() + L" after the last 'end'");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::wstring& what) const { failAt(line_, what); }
  [[noreturn]] void failAt(int line, const std::wstring& what) const {
    throw Exception(UnicodeString(std::wstring(source_) + L" line " + std::to_wstring(line) + L": " + what));
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  // Past the end this gives a null character, which no reader accepts, so lookahead needs no
  // bounds check. A null in the text looks the same; where the difference matters, atEnd() is
  // asked.
  wchar_t peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : L'\0'; }
  // A carriage return does not count as the line end, so callers run skipBlanksOnLine first, which
  // also takes the one of a CR LF pair.
  bool atLineEnd() const { return atEnd() || peek() == L'\n'; }
  // Steps that may cross a newline must go through here, or the line numbers in messages drift.
  // Adding to pos_ directly is right only for text known to hold none, such as a matched keyword.
  void advance() {
    if (text_[pos_] == L'\n') ++line_;
    ++pos_;
  }
  void skipSpace() {
    while (!atEnd() && std::iswspace(peek())) advance();
  }
  void skipBlanksOnLine() {
    while (peek() == L' ' || peek() == L'\t' || peek() == L'\r') advance();
  }

  // What stands at the current position, for error messages.
  std::wstring found() const {
    if (atEnd()) return L"the end of the text";
    if (peek() == L'\n' || peek() == L'\r') return L"the end of the line";
    if (isIdentifierStart(peek())) {
      size_t end = pos_;
      while (end < text_.size() && isIdentifierPart(text_[end])) ++end;
      return L"'" + std::wstring(text_.substr(pos_, end - pos_)) + L"'";
    }
    if (peek() < L' ') return L"character #" + std::to_wstring(static_cast<unsigned>(peek()));
    return L"'" + std::wstring(1, peek()) + L"'";
  }

  bool atKeyword(std::wstring_view keyword) const {
    if (text_.size() - pos_ < keyword.size()) return false;
    for (size_t i = 0; i < keyword.size(); ++i)
      if (lowerAscii(text_[pos_ + i]) != keyword[i]) return false;
    // The keyword must end here: in EndColor the first three letters match, but the C that follows
    // makes it a property name.
    return !isIdentifierPart(peek(keyword.size()));
  }

  // Font.Name: dots join names only where dotted is allowed (property names, name values).
  std::wstring readIdentifier(bool dotted) {
    size_t start = pos_;
    for (;;) {
      while (isIdentifierPart(peek())) advance();
      // The dot is taken only if another name follows it. Font.Name is read whole, while "Font. ="
      // stops before the dot, which the caller then reports.
      if (!(dotted && peek() == L'.' && isIdentifierStart(peek(1)))) break;
      advance();
    }
    return std::wstring(text_.substr(start, pos_ - start));
  }

  ObjectDescription parseObject() {
    ObjectDescription object;
    object.line = line_;
    // The caller has already matched the keyword with atKeyword, so its six letters can be skipped
    // unchecked.
    pos_ += 6;  // "object"
    skipBlanksOnLine();
    if (!isIdentifierStart(peek())) fail(L"expected a name after 'object', found " + found());
    // This is the object's name or its class; only the colon tells. "Timer1: TTimer" gives both,
    // "TTimer" alone leaves the name empty.
    std::wstring first = readIdentifier(false);
    skipBlanksOnLine();
    if (peek() == L':') {
      advance();
      skipBlanksOnLine();
      if (!isIdentifierStart(peek())) fail(L"expected a class name after '" + first + L":', found " + found());
      object.name = std::move(first);
      object.className = readIdentifier(false);
    } else {
      object.className = std::move(first);
    }
    skipBlanksOnLine();
    if (!atLineEnd()) fail(L"unexpected " + found() + L" after the class name " + object.className);

    for (;;) {
      skipSpace();
      if (atEnd()) {
        std::wstring label = object.name.empty() ? object.className : object.name;
        fail(L"missing 'end' of object " + label + L" (begun on line " + std::to_wstring(object.line) + L")");
      }
      // The keywords are tested before the property case, because they too begin like a name and
      // would be read as one.
      if (atKeyword(L"end")) {
        pos_ += 3;
        return object;
      }
      if (atKeyword(L"object")) {
        object.children.push_back(parseObject());
        continue;
      }
      if (atKeyword(L"inherited") || atKeyword(L"inline")) fail(L"inherited and inline objects are not supported");
      if (!isIdentifierStart(peek())) fail(L"expected a property, 'object' or 'end', found " + found());
      object.properties.push_back(parseProperty());
    }
  }

  StoredProperty parseProperty() {
    StoredProperty property;
    // Taken before the value is read, so a later complaint about a string or set spread over
    // several lines points to where the property begins.
    property.line = line_;
    property.name = readIdentifier(true);
    skipBlanksOnLine();
    if (peek() != L'=') fail(L"expected '=' after " + property.name + L", found " + found());
    advance();
    skipBlanksOnLine();
    // The value starts on the property's line; a missing one would otherwise swallow the next line.
    if (atLineEnd()) fail(L"expected a value after '" + property.name + L" ='");
    property.value = parseValue(property.name);
    skipBlanksOnLine();
    // Checks the line on which the value ended, which for a joined string or a set may be a later
    // one.
    if (!atLineEnd()) fail(L"unexpected " + found() + L" after the value of " + property.name);
    return property;
  }

  PropertyValue parseValue(const std::wstring& property) {
    wchar_t c = peek();
    if (c == L'-' || c == L'+' || isDigit(c)) return parseInteger();
    if (c == L'\'' || c == L'#') return parseString();
    if (c == L'[') return parseSet(property);
    if (isIdentifierStart(c)) {
      PropertyValue value;
      value.kind = PropertyValue::Kind::Identifier;
      value.text = readIdentifier(true);
      return value;
    }
    if (c == L'(') fail(L"lists ( ) are not supported (" + property + L")");
    if (c == L'<') fail(L"collections < > are not supported (" + property + L")");
    if (c == L'{') fail(L"binary data { } is not supported (" + property + L")");
    fail(L"expected a value for " + property + L", found " + found());
  }

  PropertyValue parseInteger() {
    bool negative = peek() == L'-';
    if (peek() == L'-' || peek() == L'+') advance();
    if (!isDigit(peek())) fail(L"expected digits after the sign, found " + found());
    long long magnitude = 0;
    // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not. Widening
    // before the negation matters, since -INT_MIN does not fit an int. Testing after each digit
    // also keeps magnitude itself from overflowing.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    while (isDigit(peek())) {
      magnitude = magnitude * 10 + (peek() - L'0');
      if (magnitude > limit) fail(L"the number is out of range (32-bit integers only)");
      advance();
    }
    // Catches 1.5 and 1e5 with a message of their own. In "5." no digit follows the dot, so the
    // number ends at 5 and parseProperty refuses the dot.
    if ((peek() == L'.' && isDigit(peek(1))) || peek() == L'e' || peek() == L'E')
      fail(L"floating-point values are not supported");
    if (isIdentifierPart(peek())) fail(L"unexpected " + found() + L" in a number");
    PropertyValue value;
    value.kind = PropertyValue::Kind::Integer;
    value.integer = static_cast<int>(negative ? -magnitude : magnitude);
    return value;
  }

  // 'quoted' and #nnn pieces run together; + joins the next piece, also on the next line.
  PropertyValue parseString() {
    PropertyValue value;
    value.kind = PropertyValue::Kind::String;
    // Each turn reads one piece or decides that the string is over. 'GPU '#39'x''' takes three
    // pieces: the quoted GPU and blank, the apostrophe of code 39, then x with a doubled quote,
    // giving GPU 'x'.
    for (;;) {
      if (peek() == L'\'') {
        advance();
        for (;;) {
          if (atEnd() || peek() == L'\n' || peek() == L'\r') fail(L"unterminated string");
          // Steps over the quote and looks at the next character: a second quote falls through and
          // is added as text, anything else means the first one closed the piece.
          if (peek() == L'\'') {
            advance();
            if (peek() != L'\'') break;
          }
          value.text += peek();
          advance();
        }
      } else if (peek() == L'#') {
        advance();
        if (!isDigit(peek())) fail(L"expected a character code after '#', found " + found());
        long code = 0;
        while (isDigit(peek())) {
          code = code * 10 + (peek() - L'0');
          // Tested after each digit, so code cannot overflow however many digits follow. A
          // character above #65535 needs two codes, its surrogate pair.
          if (code > 0xFFFF) fail(L"character code out of range (#0 to #65535)");
          advance();
        }
        value.text += static_cast<wchar_t>(code);
      } else {
        // Looks past the blanks for a plus sign. If there is none, the position goes back to the
        // end of the last piece, and the blanks are left to the caller.
        size_t pieceEnd = pos_;
        int lineAtPieceEnd = line_;
        skipBlanksOnLine();
        if (peek() != L'+') {
          pos_ = pieceEnd;
          line_ = lineAtPieceEnd;
          return value;
        }
        advance();
        skipSpace();
        // Without this check a plus with nothing to join would pass, as the next turn would simply
        // return the string.
        if (peek() != L'\'' && peek() != L'#') fail(L"expected a string after '+', found " + found());
      }
    }
  }

  PropertyValue parseSet(const std::wstring& property) {
    PropertyValue value;
    value.kind = PropertyValue::Kind::Set;
    advance();  // [
    skipSpace();
    if (peek() == L']') {
      advance();
      return value;
    }
    // Each turn needs a name, so [fsBold,] is refused; the empty set has already returned above.
    // Line breaks are allowed between elements, and repeated names are kept.
    for (;;) {
      skipSpace();
      if (!isIdentifierStart(peek())) fail(L"expected a name in the set of " + property + L", found " + found());
      value.elements.push_back(readIdentifier(false));
      skipSpace();
      if (peek() == L',') {
        advance();
      } else if (peek() == L']') {
        advance();
        return value;
      } else {
        fail(L"expected ',' or ']' in the set of " + property + L", found " + found());
      }
    }
  }

  std::wstring_view text_;
  std::wstring_view source_;
  size_t pos_ = 0;
  int line_ = 1;
};

// Converts in two calls, the first to measure and the second to fill. Empty input returns early
// because the system call fails on a zero size. The cast to int relies on the size limit in
// DecodeFormDescription.
std::wstring widen(UINT codePage, DWORD flags, std::string_view bytes) {
  if (bytes.empty()) return {};
  int size = static_cast<int>(bytes.size());
  int length = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) throw Exception(L"The form description is not valid text");
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, bytes.data(), size, text.data(), length);
  return text;
}

}  // namespace

int PropertyValue::AsInteger() const {
  if (kind != Kind::Integer) wrongKind(Kind::Integer, kind);
  return integer;
}

// The reference points into this value and is good only as long as the value lives.
const std::wstring& PropertyValue::AsString() const {
  if (kind != Kind::String) wrongKind(Kind::String, kind);
  return text;
}

const std::wstring& PropertyValue::AsIdentifier() const {
  if (kind != Kind::Identifier) wrongKind(Kind::Identifier, kind);
  return text;
}

bool PropertyValue::AsBoolean() const {
  if (kind == Kind::Identifier) {
    if (_wcsicmp(text.c_str(), L"True") == 0) return true;
    if (_wcsicmp(text.c_str(), L"False") == 0) return false;
  }
  // A wrong name is shown itself ("not Maybe"), any other kind by its description. The quoted
  // string 'True' is refused too.
  std::wstring shown = kind == Kind::Identifier ? text : kindName(kind);
  throw Exception(UnicodeString(L"needs True or False, not " + shown));
}

const std::vector<std::wstring>& PropertyValue::AsSet() const {
  if (kind != Kind::Set) wrongKind(Kind::Set, kind);
  return elements;
}

// The tree holds its own copies of all strings, so text and source may go once this returns.
ObjectDescription ParseFormDescription(std::wstring_view text, std::wstring_view source) {
  return Parser(text, source).parseRoot();
}

std::wstring DecodeFormDescription(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX / 2)) throw Exception(L"The form description is too large");
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::wstring text((bytes.size() - 2) / 2, L'\0');
    // Low byte first: 41 00 becomes U+0041. The casts to unsigned char keep bytes above 7F from
    // being sign-extended into the high half.
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                     static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
    return text;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return widen(CP_UTF8, 0, bytes.substr(3));
  if (bytes.empty()) return {};
  int size = static_cast<int>(bytes.size());
  // With MB_ERR_INVALID_CHARS the call fails on malformed UTF-8, which makes it the test for the
  // encoding. Plain ASCII passes it; only what fails is read in the ANSI code page of the machine
  // the program runs on.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0) > 0)
    return widen(CP_UTF8, 0, bytes);
  return widen(CP_ACP, 0, bytes);
}
