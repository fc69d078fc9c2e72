// List-directed ("free-format") reading.
#include "platform/freeread.h"

#include <cerrno>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace vesk::io {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_sep(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Integer: optional sign and decimal digits, nothing else.
bool to_integer(std::string_view t, long long lo, long long hi, long long& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i >= t.size()) return false;
  unsigned long long acc = 0;
  const unsigned long long limit = neg ? static_cast<unsigned long long>(-(lo + 1)) + 1
                                       : static_cast<unsigned long long>(hi);
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;
    unsigned dgt = static_cast<unsigned>(t[i] - '0');
    if (acc > (limit - dgt) / 10) return false;  // out of range
    acc = acc * 10 + dgt;
  }
  if (neg) v = acc == 0 ? 0 : -static_cast<long long>(acc - 1) - 1;
  else v = static_cast<long long>(acc);
  return true;
}

// Real: [sign] digits [. digits] [exponent], exponent written with E, D or Q
// (or only a signed number after the digits, as in "1.0+3"); also Inf,
// Infinity and NaN. Overflow is an error; underflow gives 0 or a subnormal.
bool to_real(std::string_view t, double& v) {
  // Fast path for the common forms; anything unusual (a leading '+', D or Q
  // exponents, "1.0+3", out of range) takes the careful path below.
  if (!t.empty() && t.front() != '+' && t.find_first_of("dDqQ") == std::string_view::npos) {
    double x = 0.0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), x, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) {
      v = x;
      return true;
    }
  }
  std::size_t i = 0;
  std::string buf;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) buf += t[i++];
  std::string_view rest = t.substr(i);
  if (iequal(rest, "inf") || iequal(rest, "infinity")) {
    v = (buf == "-") ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (rest.size() >= 3 && iequal(rest.substr(0, 3), "nan")) {
    if (rest.size() > 3 && !(rest[3] == '(' && rest.back() == ')')) return false;
    v = std::nan("");
    return true;
  }
  std::size_t mant_digits = 0;
  while (i < t.size() && is_digit(t[i])) { buf += t[i++]; ++mant_digits; }
  if (i < t.size() && t[i] == '.') {
    buf += t[i++];
    while (i < t.size() && is_digit(t[i])) { buf += t[i++]; ++mant_digits; }
  }
  if (mant_digits == 0) return false;
  if (i < t.size()) {
    char c = lower(t[i]);
    if (c == 'e' || c == 'd' || c == 'q') ++i;
    else if (c != '+' && c != '-') return false;
    buf += 'e';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) buf += t[i++];
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) { buf += t[i++]; ++exp_digits; }
    if (exp_digits == 0 || i != t.size()) return false;
  }
  errno = 0;
  char* end = nullptr;
  double x = std::strtod(buf.c_str(), &end);
  if (end != buf.c_str() + buf.size()) return false;
  if (errno == ERANGE && std::fabs(x) > 1.0) return false;  // overflow
  v = x;
  return true;
}

std::string describe(const Target& t) {
  switch (t.index()) {
    case 0: case 1: case 2: return "an integer";
    case 3: case 4: return "a real number";
    default: return "a text";
  }
}

// Gives the token to its target; false when it does not fit.
bool assign(const Target& target, std::string_view tok, bool quoted) {
  if (auto p = std::get_if<std::string*>(&target)) {
    (*p)->assign(tok);
    return true;
  }
  if (quoted) return false;
  long long iv = 0;
  double dv = 0.0;
  switch (target.index()) {
    case 0:
      if (!to_integer(tok, INT_MIN, INT_MAX, iv)) return false;
      *std::get<int*>(target) = static_cast<int>(iv);
      return true;
    case 1:
      if (!to_integer(tok, LONG_MIN, LONG_MAX, iv)) return false;
      *std::get<long*>(target) = static_cast<long>(iv);
      return true;
    case 2:
      if (!to_integer(tok, LLONG_MIN, LLONG_MAX, iv)) return false;
      *std::get<long long*>(target) = iv;
      return true;
    case 3:
      if (!to_real(tok, dv)) return false;
      *std::get<double*>(target) = dv;
      return true;
    case 4:
      if (!to_real(tok, dv)) return false;
      if (std::isfinite(dv) && std::fabs(dv) > FLT_MAX) return false;
      *std::get<float*>(target) = static_cast<float>(dv);
      return true;
    default:
      return false;
  }
}

// One list-directed statement over records given by `next`.
template <class NextRecord>
ReadStatus statement(NextRecord&& next, const Target* targets, std::size_t n,
                     std::string& message, long& record) {
  std::string rec, quoted_text;
  if (!next(rec)) return ReadStatus::End;
  std::size_t pos = 0, idx = 0;
  bool after_value = false;  // a comma now only separates the previous value
  while (idx < n) {
    while (pos < rec.size() && is_blank(rec[pos])) ++pos;
    if (pos >= rec.size()) {
      if (!next(rec)) return ReadStatus::End;
      pos = 0;
      continue;
    }
    char c = rec[pos];
    if (c == ',') {
      if (!after_value) ++idx;  // null value: target unchanged
      after_value = false;
      ++pos;
      continue;
    }
    if (c == '/') return ReadStatus::Ok;
    // Repeat count "r*".
    std::size_t j = pos;
    while (j < rec.size() && is_digit(rec[j])) ++j;
    long long rep = 1;
    if (j > pos && j < rec.size() && rec[j] == '*') {
      // A repeat count must be positive: "0*5" is an error, as in Fortran.
      if (!to_integer(std::string_view(rec).substr(pos, j - pos), 1, INT_MAX, rep) || rep < 1) {
        message = "bad repeat count in record " + std::to_string(record) + ": \"" +
                  rec.substr(pos, j - pos + 1) + "\"";
        return ReadStatus::Error;
      }
      pos = j + 1;
      if (pos >= rec.size() || is_sep(rec[pos])) {  // r null values
        idx += static_cast<std::size_t>(std::min<long long>(rep, static_cast<long long>(n - idx)));
        after_value = true;
        continue;
      }
    }
    std::string_view tok;
    bool quoted = false;
    if (rec[pos] == '\'' || rec[pos] == '"') {
      char q = rec[pos++];
      quoted = true;
      quoted_text.clear();
      while (pos < rec.size()) {
        if (rec[pos] == q) {
          if (pos + 1 < rec.size() && rec[pos + 1] == q) {
            quoted_text += q;
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        quoted_text += rec[pos++];
      }
      tok = quoted_text;
    } else {
      std::size_t b = pos;
      while (pos < rec.size() && !is_sep(rec[pos])) ++pos;
      tok = std::string_view(rec).substr(b, pos - b);
    }
    for (long long r = 0; r < rep && idx < n; ++r, ++idx) {
      if (!assign(targets[idx], tok, quoted)) {
        message = "record " + std::to_string(record) + ": \"" + std::string(tok) + "\" is not " + describe(targets[idx]) +
                  " (value " + std::to_string(idx + 1) + ")";
        return ReadStatus::Error;
      }
    }
    after_value = true;
  }
  return ReadStatus::Ok;
}

}  // namespace

ListReader::ListReader(std::istream& in) : in_(in) {}

bool ListReader::next_record(std::string& rec) {
  if (!std::getline(in_, rec)) {
    rec.clear();
    return false;
  }
  if (!rec.empty() && rec.back() == '\r') rec.pop_back();
  ++record_;
  return true;
}

ReadStatus ListReader::after_end() {
  message_ = "read after the end of the file (record " + std::to_string(record_) + ")";
  return ReadStatus::Error;
}

ReadStatus ListReader::read(std::initializer_list<Target> targets) {
  message_.clear();
  if (eof_met_) return after_end();
  ReadStatus st = statement([this](std::string& r) { return next_record(r); }, targets.begin(), targets.size(),
                            message_, record_);
  if (st == ReadStatus::End) {
    eof_met_ = true;
    message_ = "end of file after record " + std::to_string(record_);
  }
  return st;
}

ReadStatus ListReader::read_line(std::string& line, std::size_t width) {
  message_.clear();
  if (eof_met_) return after_end();
  std::string rec;
  if (!next_record(rec)) {
    eof_met_ = true;
    message_ = "end of file after record " + std::to_string(record_);
    return ReadStatus::End;
  }
  if (width > 0) rec.resize(width, ' ');
  line = std::move(rec);
  return ReadStatus::Ok;
}

ReadStatus ListReader::skip_record() {
  message_.clear();
  if (eof_met_) return after_end();
  std::string rec;
  if (!next_record(rec)) {
    eof_met_ = true;
    message_ = "end of file after record " + std::to_string(record_);
    return ReadStatus::End;
  }
  return ReadStatus::Ok;
}

ReadStatus read_text(std::string_view text, std::initializer_list<Target> targets, std::string* message) {
  std::size_t at = 0;
  bool done = false;
  long record = 0;
  auto next = [&](std::string& rec) {
    if (done) return false;
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      rec.assign(text.substr(at));
      done = true;
    } else {
      rec.assign(text.substr(at, nl - at));
      at = nl + 1;
    }
    ++record;
    return true;
  };
  std::string msg;
  ReadStatus st = statement(next, targets.begin(), targets.size(), msg, record);
  if (st == ReadStatus::End) msg = "fewer values than expected in \"" + std::string(text) + "\"";
  if (message) *message = msg;
  return st;
}

namespace {

// The first item of a text as a word; false when it is missing, null or quoted.
bool first_item(std::string_view text, std::string& word) {
  std::string_view t = text;
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  if (t.empty() || t.front() == '\'' || t.front() == '"') return false;
  word.clear();
  if (read_text(text, {&word}) != ReadStatus::Ok) return false;
  return !word.empty();
}

}  // namespace

bool parse_int(std::string_view text, int& value) {
  std::string word;
  long long v = 0;
  if (!first_item(text, word) || !to_integer(word, INT_MIN, INT_MAX, v)) return false;
  value = static_cast<int>(v);
  return true;
}

bool parse_real(std::string_view text, double& value) {
  std::string word;
  double v = 0.0;
  if (!first_item(text, word) || !to_real(word, v)) return false;
  value = v;
  return true;
}

namespace {

std::string_view trim_blanks(std::string_view t) {
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  return t;
}

}  // namespace

bool whole_real(std::string_view text, double& value) {
  const std::string_view t = trim_blanks(text);
  double v = 0.0;
  if (t.empty() || !to_real(t, v)) return false;
  value = v;
  return true;
}

bool whole_int(std::string_view text, int& value) {
  const std::string_view t = trim_blanks(text);
  long long v = 0;
  if (t.empty() || !to_integer(t, INT_MIN, INT_MAX, v)) return false;
  value = static_cast<int>(v);
  return true;
}

namespace {

// Digits with an optional sign in front ("-5", "21").
bool signed_digits(std::string_view t) {
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t)
    if (!is_digit(c)) return false;
  return true;
}

// Digits with an optional exponent after them ("328", "5e3", "0D-17").
bool digits_exponent(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && is_digit(t[i])) ++i;
  if (i == 0) return false;
  if (i == t.size()) return true;
  const char c = lower(t[i]);
  if (c != 'e' && c != 'd') return false;
  return signed_digits(t.substr(i + 1)) && is_digit(t.back());
}

}  // namespace

std::vector<std::string_view> number_fields(std::string_view record) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  const std::size_t n = record.size();
  while (i < n) {
    // Blanks and commas that stand alone (or open a field) separate.
    while (i < n && (is_blank(record[i]) || record[i] == ',')) ++i;
    if (i >= n) break;
    const std::size_t b = i;
    while (i < n && !is_blank(record[i])) ++i;
    std::string_view word = record.substr(b, i - b);
    if (word.size() > 1 && word.back() == ',') word.remove_suffix(1);  // "5000, 21.3"
    // Within the word a comma separates ("3200.,0.,0.,99", "5000.0,21.3"),
    // unless it stands between digits as a decimal comma would ("21,328",
    // "1,5e3") or between two commas ("5000,,21"): such a field stays whole,
    // is no number and is refused as written.
    std::size_t start = 0;   // of the current field within the word
    std::size_t piece = 0;   // of the piece before the next comma
    for (;;) {
      const std::size_t comma = word.find(',', piece);
      if (comma == std::string_view::npos) break;
      const std::size_t next = word.find(',', comma + 1);
      const std::string_view left = word.substr(piece, comma - piece);
      const std::string_view right =
          word.substr(comma + 1, (next == std::string_view::npos ? word.size() : next) - comma - 1);
      const bool joins = left.empty() || right.empty() || (signed_digits(left) && digits_exponent(right));
      if (!joins) {
        out.push_back(word.substr(start, comma - start));
        start = comma + 1;
      }
      piece = comma + 1;
    }
    out.push_back(word.substr(start));
  }
  return out;
}

NamedNumber read_named_number(std::string_view line) {
  NamedNumber r;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && is_blank(line[i])) ++i;
  if (i >= n) return r;
  r.kind = NamedNumber::Kind::NameOnly;
  if (line[i] == '\'' || line[i] == '"') {
    const char q = line[i++];
    while (i < n) {
      if (line[i] == q) {
        if (i + 1 < n && line[i + 1] == q) {
          r.name += q;
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      r.name += line[i++];
    }
  } else {
    const std::size_t b = i;
    while (i < n && !is_blank(line[i]) && line[i] != ',') ++i;
    r.name.assign(line.substr(b, i - b));
  }
  while (i < n && is_blank(line[i])) ++i;
  if (i < n && line[i] == ',') {
    ++i;
    while (i < n && is_blank(line[i])) ++i;
  }
  std::size_t e = n;
  while (e > i && is_blank(line[e - 1])) --e;
  r.rest.assign(line.substr(i, e - i));
  if (i >= n || line[i] == '/') return r;
  const std::size_t b = i;
  while (i < n && !is_blank(line[i])) ++i;
  std::string_view f = line.substr(b, i - b);
  // The first value of the word, its commas read as in a data row.
  if (f.front() != ',') f = number_fields(f).front();
  r.field.assign(f);
  double v = 0.0;
  if (whole_real(f, v)) {
    r.kind = NamedNumber::Kind::Number;
    r.value = v;
    return r;
  }
  // A field that starts like a number but is not wholly one: never taken
  // for a word after the name; any other field is such a word.
  const char c = f.front();
  const bool numeric = is_digit(c) || c == '+' || c == '-' || c == '.' || c == ',';
  r.kind = numeric ? NamedNumber::Kind::NotANumber : NamedNumber::Kind::Word;
  return r;
}

std::string as_quoted_name(std::string_view line) {
  std::size_t b = 0, e = line.size();
  while (b < e && is_blank(line[b])) ++b;
  while (e > b && is_blank(line[e - 1])) --e;
  std::string_view text = line.substr(b, e - b);
  // The words of the name and a last one, the distance: it is left out when
  // it is a number after two words or more.
  std::size_t last = text.size(), words = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!is_blank(text[i]) && (i == 0 || is_blank(text[i - 1]))) {
      ++words;
      last = i;
    }
  double v = 0.0;
  if (words >= 3 && whole_real(text.substr(last), v)) {
    text = text.substr(0, last);
    while (!text.empty() && (is_blank(text.back()) || text.back() == ',')) text.remove_suffix(1);
  }
  return "\"" + std::string(text) + "\"";
}

}  // namespace vesk::io
