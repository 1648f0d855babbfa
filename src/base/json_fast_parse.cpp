/*
 * Reads a JSON document in one forward pass by recursive descent and builds the value as it goes.
 * A single cursor is shared by the parsing methods: each starts on the first byte of its item and
 * leaves the cursor just past it, while the containers and the document skip the white space
 * between items. Any error throws, so no partial value gets out.
 */
#include "base/json_fast_parse.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <locale.h>

namespace murvel::json {

namespace {

// Bounds the recursion, and with it the stack, on input such as a long run of "[". Scalars do not
// count: the outermost container is level 1, so 4096 nested arrays are read and 4097 are refused.
constexpr int kMaxDepth = 4096;

// Holds pointers into the caller's text without copying it, so the text must outlive the reader.
// The cursor is not rewound, so one reader serves one document.
class Reader {
public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  Json document() {
    // A leading UTF-8 byte order mark is skipped, as the reference reader does.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    skipSpace();
    Json value = parseValue(0);
    skipSpace();
    // Only white space may follow the value; "{} {}" is refused here.
    if (p_ != end_) fail("text after the document");
    return value;
  }

private:
  [[noreturn]] void fail(const char* what) const { throw DecodeError(std::string("malformed JSON: ") + what); }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  void expectWord(std::string_view word) {
    // The remaining length is compared first so that memcmp cannot read past the end. What follows
    // the word is left to the caller: in "truex" the "x" fails as stray text.
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      fail("unknown literal");
    p_ += word.size();
  }

  // The cursor must already be past white space. depth is the number of containers around this
  // value.
  Json parseValue(int depth) {
    if (p_ == end_) fail("unexpected end");
    switch (*p_) {
      case '{': return parseObject(depth + 1);
      case '[': return parseArray(depth + 1);
      case '"': return Json(parseString());
      case 't': expectWord("true"); return Json(true);
      case 'f': expectWord("false"); return Json(false);
      case 'n': expectWord("null"); return Json(nullptr);
      // Any other first byte lands here, and one that starts no number is refused as an invalid
      // value.
      default: return parseNumber();
    }
  }

  Json parseObject(int depth) {
    if (depth > kMaxDepth) fail("nested too deeply");
    ++p_;  // {
    Json obj = Json::object();
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return obj;
    }
    for (;;) {
      skipSpace();
      if (p_ == end_ || *p_ != '"') fail("expected a key");
      std::string key = parseString();
      skipSpace();
      if (p_ == end_ || *p_ != ':') fail("expected ':'");
      ++p_;
      skipSpace();
      // The right side is evaluated first, so the entry is created only once its value has been
      // parsed.
      obj[std::move(key)] = parseValue(depth);  // a repeated key keeps its last value
      skipSpace();
      if (p_ == end_) fail("unexpected end");
      if (*p_ == ',') {
        ++p_;
        // After a comma the loop demands another key, so {"a":1,} fails at the closing brace.
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return obj;
      }
      fail("expected ',' or '}'");
    }
  }

  Json parseArray(int depth) {
    if (depth > kMaxDepth) fail("nested too deeply");
    ++p_;  // [
    Json arr = Json::array();
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return arr;
    }
    for (;;) {
      skipSpace();
      // A value is required after each comma: in [1,] the bracket reaches parseNumber, which
      // refuses it.
      arr.push_back(parseValue(depth));
      skipSpace();
      if (p_ == end_) fail("unexpected end");
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return arr;
      }
      fail("expected ',' or ']'");
    }
  }

  // Writes one code point as one to four bytes. U+20AC takes the three-byte branch: the top 4 bits
  // give E2, the middle 6 give 82 and the low 6 give AC. Surrogates must not be passed in; escape
  // combines or refuses them first.
  static void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Reads exactly four hex digits. The length is checked once, so the loop needs no end test;
  // "00e9" gives 0xE9.
  std::uint32_t hex4() {
    if (end_ - p_ < 4) fail("short \\u escape");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else fail("bad \\u escape");
    }
    return v;
  }

  void escape(std::string& out) {
    if (p_ == end_) fail("unexpected end");
    char c = *p_++;
    switch (c) {
      case '"': out.push_back('"'); return;
      case '\\': out.push_back('\\'); return;
      case '/': out.push_back('/'); return;
      case 'b': out.push_back('\b'); return;
      case 'f': out.push_back('\f'); return;
      case 'n': out.push_back('\n'); return;
      case 'r': out.push_back('\r'); return;
      case 't': out.push_back('\t'); return;
      case 'u': break;
      default: fail("bad escape");
    }
    std::uint32_t cp = hex4();
    // Code points above U+FFFF are escaped as a high and a low surrogate, in that order. A low one
    // in first place has no partner.
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone low surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("lone high surrogate");
      p_ += 2;
      std::uint32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail("bad surrogate pair");
      // Each half carries 10 bits. For D83D and DE00 the offsets are 0x3D and 0x200, so 0x10000 +
      // 0xF400 + 0x200 gives U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, cp);
  }

  // Checks one UTF-8 sequence starting at a lead byte >= 0x80 (RFC 3629) and copies it.
  void multiByte(std::string& out) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(p_[i]); };
    // Tests the end before reading the byte, so a sequence cut off by the end of the text fails
    // instead of being read past it.
    auto cont = [&](size_t i, unsigned lo, unsigned hi) {
      return p_ + i < end_ && byte(i) >= lo && byte(i) <= hi;
    };
    unsigned char b = byte(0);
    size_t n = 0;
    // The range of the second byte depends on the lead byte. E0 and F0 raise its lower bound to
    // shut out overlong forms, ED lowers the upper bound to shut out surrogates, and F4 lowers it
    // to stop at U+10FFFF. Lead bytes not listed, such as C0 or a stray continuation byte, leave n
    // at 0.
    if (b >= 0xC2 && b <= 0xDF) n = cont(1, 0x80, 0xBF) ? 2 : 0;
    else if (b == 0xE0) n = cont(1, 0xA0, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
    else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) n = cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
    else if (b == 0xED) n = cont(1, 0x80, 0x9F) && cont(2, 0x80, 0xBF) ? 3 : 0;
    else if (b == 0xF0) n = cont(1, 0x90, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    else if (b >= 0xF1 && b <= 0xF3) n = cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    else if (b == 0xF4) n = cont(1, 0x80, 0x8F) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    if (n == 0) fail("invalid UTF-8");
    out.append(p_, n);
    p_ += n;
  }

  // Serves keys and values alike. Plain ASCII is appended in whole runs; only an escape or a
  // non-ASCII byte leaves the inner loop for separate handling.
  std::string parseString() {
    ++p_;  // opening quote
    std::string out;
    for (;;) {
      // Copy the plain run up to the next quote, escape, control or non-ASCII byte.
      const char* run = p_;
      while (p_ != end_) {
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      out.append(run, static_cast<size_t>(p_ - run));
      if (p_ == end_) fail("unterminated string");
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return out;
      }
      if (c == '\\') {
        ++p_;
        escape(out);
      } else if (c < 0x20) {
        fail("control character in string");
      } else {
        multiByte(out);
      }
    }
  }

  // Checks the JSON grammar by hand before converting, because the C functions accept more, such
  // as hexadecimal, leading space or "inf".
  Json parseNumber() {
    const char* start = p_;
    bool negative = false;
    if (p_ != end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    auto digit = [&] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
    if (!digit()) fail("invalid value");
    // A leading zero stands alone. In "012" the token ends after "0", and the caller then refuses
    // the "1".
    if (*p_ == '0') {
      ++p_;
    } else {
      while (digit()) ++p_;
    }
    bool isFloat = false;
    if (p_ != end_ && *p_ == '.') {
      isFloat = true;
      ++p_;
      if (!digit()) fail("invalid number");
      while (digit()) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      isFloat = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digit()) fail("invalid number");
      while (digit()) ++p_;
    }
    // The C functions need a terminating NUL, which the view does not promise.
    std::string token(start, p_);
    if (!isFloat) {
      // The conversions set errno on overflow but do not clear it on success, so an old value
      // would look like a failure.
      errno = 0;
      char* tokenEnd = nullptr;
      // Negative whole numbers are stored signed and the others unsigned, so 18446744073709551615
      // stays exact. One more than that overflows and falls through to a double.
      if (negative) {
        long long v = std::strtoll(token.c_str(), &tokenEnd, 10);
        if (errno == 0) return Json(static_cast<std::int64_t>(v));
      } else {
        unsigned long long v = std::strtoull(token.c_str(), &tokenEnd, 10);
        if (errno == 0) return Json(static_cast<std::uint64_t>(v));
      }
      // Out of range for a whole number: read as a float, as the reference reader does.
    }
    // The C locale: the user's locale may use a decimal comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    double d = strtod_l(token.c_str(), nullptr, cLocale);
    // 1e400 converts to infinity and is refused; a number too small for a double is let through.
    if (!std::isfinite(d)) fail("number overflow");
    return Json(d);
  }

  // The next unread byte. It must be compared with end_ before it is read, since the text need not
  // end in a NUL.
  const char* p_;
  const char* end_;
};

}  // namespace

// Padding goes first, or its NUL bytes would count as text after the document.
Json parseFast(std::string_view text) { return Reader(withoutNulPadding(text)).document(); }

}  // namespace murvel::json
