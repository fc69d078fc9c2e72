// Fortran-style formatted output. A format is parsed once into a tree of
// edit descriptors (cached per format text) and then interpreted against the
// values. Real numbers are turned into decimal digits with std::to_chars,
// which rounds the exact binary value correctly (ties to even), exactly as
// the C library's printf does; gfortran's default rounding is that same
// printf rounding, so the digits agree with gfortran's.
#include "platform/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace vesk::fmt {

namespace {

// ---------------------------------------------------------------------------
// Format tree

enum class Op : unsigned char {
  Group,    // repeat(kids)
  Int,      // Iw[.m]
  Fixed,    // Fw.d
  Exp,      // Ew.d[Ee]
  ExpD,     // Dw.d
  Sci,      // ESw.d[Ee]
  Gen,      // Gw.d[Ee]
  Alpha,    // A[w]
  Logical,  // Lw
  Lit,      // 'text'
  X,        // nX / TRn
  T,        // Tn
  TL,       // TLn
  Slash,    // /
  Colon,    // :
  Scale,    // kP
  Sign,     // S, SP, SS (w = 1 for SP)
};

// One parsed item of a format; repeat counts for groups, literals, slashes and data descriptors,
// while X, T, TL, Scale and Sign keep their argument in w.
struct Node {
  Op op = Op::Lit;
  int repeat = 1;
  int w = -1;  // field width; -1 when absent (A)
  int d = 0;   // digits after the point
  int e = -1;  // exponent digits; -1 when absent
  int m = -1;  // minimum digits of Iw.m; -1 when absent
  std::string lit;
  std::vector<Node> kids;
};

// Data descriptors each take one value per repetition; every other item takes none.
bool is_data(Op op) {
  switch (op) {
    case Op::Int: case Op::Fixed: case Op::Exp: case Op::ExpD: case Op::Sci:
    case Op::Gen: case Op::Alpha: case Op::Logical:
      return true;
    default:
      return false;
  }
}

// Searches nested groups too, so "(2(I3))" counts as having data.
bool has_data(const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    if (is_data(n.op)) return true;
    if (n.op == Op::Group && has_data(n.kids)) return true;
  }
  return false;
}

struct Parsed {
  std::vector<Node> top;
  std::size_t revert = 0;  // index in top where format reversion restarts
  // Checked by Writer::run, which rejects leftover values when no descriptor could ever take them.
  bool data = false;
};

constexpr int kMaxDigits = 300;     // digits after the point
constexpr int kMaxWidth = 100000;   // any field width

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // revert ends as the index of the last top-level group, or 0 when there is none;
  // "(A,2(I3),F5.1)" reverts to index 1, "(I3,F5.1)" to the whole list.
  Parsed parse() {
    Parsed p;
    skip_blanks();
    if (pos_ >= s_.size() || s_[pos_] != '(') fail("format must begin with '('");
    ++pos_;
    p.top = parse_list(1);
    skip_blanks();
    if (pos_ != s_.size()) fail("text after the closing ')'");
    p.data = has_data(p.top);
    p.revert = 0;
    for (std::size_t i = 0; i < p.top.size(); ++i)
      if (p.top[i].op == Op::Group) p.revert = i;
    return p;
  }

 private:
  [[noreturn]] void fail(const char* why) const {
    throw std::invalid_argument("bad format \"" + std::string(s_) + "\": " + why);
  }

  void skip_blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }

  char peek_upper() {
    skip_blanks();
    if (pos_ >= s_.size()) return '\0';
    char c = s_[pos_];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }

  // Fails once the number passes 100000, so the cast to int cannot overflow; "120000X" is
  // rejected.
  bool read_uint(int& v) {
    skip_blanks();
    if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') return false;
    long long acc = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      acc = acc * 10 + (s_[pos_] - '0');
      if (acc > kMaxWidth) fail("number too large");
      ++pos_;
    }
    v = static_cast<int>(acc);
    return true;
  }

  std::vector<Node> parse_list(int depth) {
    // The depth limit bounds the recursion through nested groups.
    if (depth > 50) fail("groups nested too deeply");
    std::vector<Node> out;
    for (;;) {
      skip_blanks();
      while (pos_ < s_.size() && (s_[pos_] == ',' || s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
      if (pos_ >= s_.size()) fail("missing ')'");
      if (s_[pos_] == ')') {
        ++pos_;
        return out;
      }
      // Optional (signed) number in front of the descriptor.
      bool has_num = false, negative = false;
      int num = 0;
      if (s_[pos_] == '-' || s_[pos_] == '+') {
        negative = s_[pos_] == '-';
        ++pos_;
        if (!read_uint(num)) fail("sign without number");
        has_num = true;
      } else {
        has_num = read_uint(num);
      }
      char c = peek_upper();
      if (c == '\0') fail("missing ')'");
      // The scale factor is the only number that may carry a sign, so "-2P" stores w = -2; in
      // "1PE12.4" the loop continues and parses E12.4 as the next item.
      if (c == 'P') {
        ++pos_;
        if (!has_num) fail("P without scale factor");
        Node n;
        n.op = Op::Scale;
        n.w = negative ? -num : num;
        out.push_back(std::move(n));
        continue;
      }
      if (negative) fail("negative repeat count");
      // A zero count is refused everywhere but nX, where 0X moves nowhere.
      if (has_num && num == 0 && c != 'X') fail("zero repeat count");
      int rep = has_num ? num : 1;
      Node n;
      n.repeat = rep;
      switch (c) {
        case '(':
          ++pos_;
          n.op = Op::Group;
          n.kids = parse_list(depth + 1);
          break;
        case '\'':
        case '"': {
          char q = s_[pos_++];
          std::string lit;
          for (;;) {
            if (pos_ >= s_.size()) fail("unterminated literal");
            if (s_[pos_] == q) {
              // A doubled quote stands for one quote character: 'it''s' gives it's.
              if (pos_ + 1 < s_.size() && s_[pos_ + 1] == q) {
                lit += q;
                pos_ += 2;
                continue;
              }
              ++pos_;
              break;
            }
            lit += s_[pos_++];
          }
          n.op = Op::Lit;
          n.lit = std::move(lit);
          break;
        }
        case 'X':
          ++pos_;
          n.op = Op::X;
          // nX keeps its distance in w, and repeat is forced to 1 so the count is not applied
          // twice.
          n.w = has_num ? num : 1;
          n.repeat = 1;
          break;
        case '/':
          ++pos_;
          n.op = Op::Slash;
          break;
        case ':':
          ++pos_;
          n.op = Op::Colon;
          break;
        case 'T': {
          ++pos_;
          char c2 = peek_upper();
          n.op = Op::T;
          if (c2 == 'L') { n.op = Op::TL; ++pos_; }
          else if (c2 == 'R') { n.op = Op::X; ++pos_; }
          if (!read_uint(n.w)) fail("T, TL or TR without position");
          if (n.op == Op::T && n.w < 1) fail("T0 is not a position");
          n.repeat = 1;
          break;
        }
        case 'S': {
          ++pos_;
          char c2 = peek_upper();
          n.op = Op::Sign;
          n.w = 0;
          // SP stores 1 and S or SS store 0, which exec_node turns into the plus flag.
          if (c2 == 'P') { n.w = 1; ++pos_; }
          else if (c2 == 'S') { ++pos_; }
          n.repeat = 1;
          break;
        }
        case 'B': {
          ++pos_;
          char c2 = peek_upper();
          if (c2 != 'N' && c2 != 'Z') fail("unknown descriptor B");
          ++pos_;
          // w = -1 marks a node that exec_node leaves without effect.
          n.op = Op::Sign;  // BN/BZ only matter for input
          n.w = -1;
          n.repeat = 1;
          break;
        }
        case 'I':
          ++pos_;
          n.op = Op::Int;
          if (!read_uint(n.w)) fail("I without width");
          if (peek_upper() == '.') {
            ++pos_;
            if (!read_uint(n.m)) fail("I w. without minimum digits");
          }
          break;
        case 'F':
          ++pos_;
          n.op = Op::Fixed;
          read_wd(n, false);
          break;
        case 'D':
          ++pos_;
          n.op = Op::ExpD;
          read_wd(n, false);
          break;
        case 'E': {
          ++pos_;
          char c2 = peek_upper();
          if (c2 == 'S') { ++pos_; n.op = Op::Sci; }
          else if (c2 == 'N') fail("EN is not supported");
          else n.op = Op::Exp;
          read_wd(n, true);
          break;
        }
        case 'G':
          ++pos_;
          n.op = Op::Gen;
          // G alone may omit .d; read_wd records d = -1, which real_g treats as 0.
          read_wd(n, true, /*d_optional=*/true);
          break;
        case 'A':
          ++pos_;
          n.op = Op::Alpha;
          // A with no width keeps w = -1, which alpha reads as the whole text.
          if (!read_uint(n.w)) n.w = -1;
          break;
        case 'L':
          ++pos_;
          n.op = Op::Logical;
          if (!read_uint(n.w)) fail("L without width");
          break;
        default:
          fail("unknown edit descriptor");
      }
      out.push_back(std::move(n));
    }
  }

  // "E12.4E3" gives w 12, d 4, e 3; F and D refuse an E part because exponent is false.
  void read_wd(Node& n, bool exponent, bool d_optional = false) {
    if (!read_uint(n.w)) fail("real descriptor without width");
    if (peek_upper() == '.') {
      ++pos_;
      if (!read_uint(n.d)) fail("real descriptor without digits");
    } else if (!d_optional) {
      fail("real descriptor without .d");
    } else {
      n.d = -1;
    }
    if (n.d > kMaxDigits) fail("too many digits");
    if (exponent && peek_upper() == 'E') {
      ++pos_;
      if (!read_uint(n.e) || n.e < 1) fail("exponent width missing");
      if (n.e > 9) fail("exponent width too large");
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

struct SvHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct SvEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

const Parsed& parsed(std::string_view fmt) {
  // Each thread parses each format once; unique_ptr keeps every Parsed at one address across
  // rehashing.
  thread_local std::unordered_map<std::string, std::unique_ptr<Parsed>, SvHash, SvEq> cache;
  auto it = cache.find(fmt);
  if (it != cache.end()) return *it->second;
  // A bad format throws here, before anything is inserted.
  auto p = std::make_unique<Parsed>(Parser(fmt).parse());
  // Clearing drops every earlier Parsed, so a returned reference must not be kept past a later
  // call of parsed().
  if (cache.size() > 4096) cache.clear();
  auto res = cache.emplace(std::string(fmt), std::move(p));
  return *res.first->second;
}

// ---------------------------------------------------------------------------
// Number fields

void stars(std::string& out, int w) { out.assign(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

// A body longer than w is not cut; callers write stars for overflow first.
void rjust(std::string& out, std::string_view body, int w) {
  out.clear();
  if (w > 0 && static_cast<int>(body.size()) < w) out.append(static_cast<std::size_t>(w) - body.size(), ' ');
  out.append(body);
}

// Infinity and NaN as gfortran writes them in a field of width w.
void inf_nan(std::string& out, double v, int w, bool plus) {
  if (std::isnan(v)) {
    if (w == 0) { out = "NaN"; return; }
    if (w < 3) { stars(out, w); return; }
    rjust(out, "NaN", w);
    return;
  }
  char sign = std::signbit(v) ? '-' : (plus ? '+' : '\0');
  std::string body;
  if (w == 0) {
    if (sign) body += sign;
    body += "Inf";
    out = body;
    return;
  }
  if (sign) {
    if (w < 4) { stars(out, w); return; }
    body += sign;
    body += (w >= 9) ? "Infinity" : "Inf";
  } else {
    if (w < 3) { stars(out, w); return; }
    body = (w >= 8) ? "Infinity" : "Inf";
  }
  rjust(out, body, w);
}

// |v| (finite, > 0) rounded to nd significant digits: the digits go to
// `digits` and the result is the decimal exponent x of d1.d2d3... x 10^x.
int sci_digits(double av, int nd, std::string& digits) {
  // With av 1234.5 and nd 3, to_chars gives "1.23e+03", so digits becomes "123" and 3 is returned.
  char buf[kMaxDigits + 64];
  auto r = std::to_chars(buf, buf + sizeof buf, av, std::chars_format::scientific, nd - 1);
  digits.clear();
  const char* p = buf;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits += *p;
    ++p;
  }
  int x = 0;
  // The plus is skipped because from_chars does not accept a leading '+'.
  if (p < r.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, x);
  return x;
}

// Places `body` (sign and digits) in a field of width w; `opt_zero` tells
// that a leading "0" before the point may be added when there is room (it is
// left out of `body`). w == 0 gives the minimal field.
void place(std::string& out, const std::string& sign, const std::string& body, bool opt_zero, int w) {
  int len = static_cast<int>(sign.size() + body.size());
  if (w == 0) {
    out = sign + body;
    return;
  }
  // Body ".50" gets its zero in width 4 as "0.50", while in width 3 it stays ".50".
  if (opt_zero && len + 1 <= w) {
    out.assign(static_cast<std::size_t>(w - len - 1), ' ');
    out += sign;
    out += '0';
    out += body;
    return;
  }
  if (len > w) { stars(out, w); return; }
  out.assign(static_cast<std::size_t>(w - len), ' ');
  out += sign;
  out += body;
}

std::string sign_text(bool neg, bool plus) { return neg ? "-" : (plus ? "+" : ""); }

// The scale factor k moves the decimal point instead of multiplying: 3.14159 with d 2 and k 1 is
// printed with 3 decimals as "3.142", and int_len 1 + 1 = 2 yields "31.42".
void real_f(std::string& out, double v, int w, int d, int k, bool plus) {
  if (!std::isfinite(v)) { inf_nan(out, v, w, plus); return; }
  bool neg = std::signbit(v);
  double av = std::fabs(v);
  std::string digits;
  int int_len = 0;
  int p = d + k;
  char buf[2 * kMaxDigits + 400];
  if (p >= 0) {
    auto r = std::to_chars(buf, buf + sizeof buf, av, std::chars_format::fixed, p);
    const char* q = buf;
    while (q < r.ptr && *q != '.') { digits += *q; ++q; }
    int_len = static_cast<int>(digits.size());
    if (q < r.ptr) digits.append(q + 1, static_cast<std::size_t>(r.ptr - (q + 1)));
    int_len += k;
  } else {
    // Rounding to a position left of the point: scale first (rare).
    double scaled = av * std::pow(10.0, k);
    auto r = std::to_chars(buf, buf + sizeof buf, scaled, std::chars_format::fixed, d);
    const char* q = buf;
    while (q < r.ptr && *q != '.') { digits += *q; ++q; }
    int_len = static_cast<int>(digits.size());
    if (q < r.ptr) digits.append(q + 1, static_cast<std::size_t>(r.ptr - (q + 1)));
  }
  // A point shifted past the integer digits is padded with zeros: 5 with d 3 and k -2 prints
  // "5.0", int_len -1 makes "050", giving ".050".
  if (int_len < 0) {
    digits.insert(0, static_cast<std::size_t>(-int_len), '0');
    int_len = 0;
  }
  std::string ip = digits.substr(0, static_cast<std::size_t>(int_len));
  std::string fp = digits.substr(static_cast<std::size_t>(int_len));
  std::size_t nz = ip.find_first_not_of('0');
  // Leading zeros are dropped, and a zero integer part is left for place to add back as an
  // optional 0; with d 0, "0." keeps its one digit.
  ip = (nz == std::string::npos) ? std::string() : ip.substr(nz);
  bool opt_zero = false;
  if (ip.empty()) {
    if (d == 0) ip = "0";  // at least one digit
    else opt_zero = w != 0;
  }
  std::string body = ip + "." + fp;
  place(out, sign_text(neg, plus), body, opt_zero, w);
}

// E, D and ES fields (letter 'E' or 'D'; sci for ES).
void real_e(std::string& out, double v, int w, int d, int e, int k, char letter, bool sci, bool plus) {
  if (!std::isfinite(v)) { inf_nan(out, v, w, plus); return; }
  bool neg = std::signbit(v);
  double av = std::fabs(v);
  int nd;
  // ES uses one digit before the point; k <= 0 leaves d + k significant digits after -k zeros, and
  // k > 0 keeps d + 1 digits with k before the point, so k >= d + 2 cannot fit.
  if (sci) {
    nd = d + 1;
    k = 1;
  } else if (k <= 0) {
    nd = d + k;
    if (nd <= 0) { stars(out, w); return; }
  } else {
    nd = d + 1;
    if (k >= d + 2) { stars(out, w); return; }
  }
  std::string digits;
  int expo = 0;
  if (av == 0.0) {
    digits.assign(static_cast<std::size_t>(nd), '0');
  } else {
    int x = sci_digits(av, nd, digits);
    // The exponent follows k: 1234.5 in E10.3 gives digits "123", x 3, exponent 4, written as
    // ".123E+04".
    expo = x + 1 - k;
  }
  std::string body;
  bool opt_zero = false;
  if (k <= 0) {
    body = ".";
    body.append(static_cast<std::size_t>(-k), '0');
    body += digits;
    opt_zero = w != 0;
  } else {
    body = digits.substr(0, static_cast<std::size_t>(k));
    body += '.';
    body += digits.substr(static_cast<std::size_t>(k));
  }
  int a = expo < 0 ? -expo : expo;
  char eb[16];
  if (w == 0) {
    opt_zero = false;
    if (k <= 0) body.insert(0, 1, '0');
  }
  if (e < 0) {
    // Without Ee, exponents up to 99 use the letter and two digits, up to 999 drop the letter for
    // three digits ("+123"), and larger ones give stars.
    if (w == 0) std::snprintf(eb, sizeof eb, "%c%c%d", letter, expo < 0 ? '-' : '+', a);  // G0: minimal
    else if (a <= 99) std::snprintf(eb, sizeof eb, "%c%c%02d", letter, expo < 0 ? '-' : '+', a);
    else if (a <= 999) std::snprintf(eb, sizeof eb, "%c%03d", expo < 0 ? '-' : '+', a);
    else { stars(out, w); return; }
  } else {
    // With e 2, exponent 5 becomes "E+05", while exponent 100 needs 3 digits and gives stars.
    int nde = a >= 100 ? 3 : (a >= 10 ? 2 : 1);
    if (nde > e) { stars(out, w); return; }
    std::string ex = std::to_string(a);
    ex.insert(0, static_cast<std::size_t>(e) - ex.size(), '0');
    body += letter;
    body += expo < 0 ? '-' : '+';
    body += ex;
    eb[0] = '\0';
  }
  body += eb;
  place(out, sign_text(neg, plus), body, opt_zero, w);
}

void real_g(std::string& out, double v, int w, int d, int e, int k, bool plus) {
  if (!std::isfinite(v)) { inf_nan(out, v, w, plus); return; }
  if (d < 0) d = 0;
  // n is the width of the exponent part, written as trailing blanks when the F form is chosen: 4
  // for "E+dd", else e + 2.
  int n = (e < 0) ? 4 : e + 2;
  double av = std::fabs(v);
  int fd = -1;  // decimals of the F form, -1 for the E form
  if (av == 0.0) {
    // Zero uses the F form with d - 1 decimals.
    fd = d > 0 ? d - 1 : 0;
  } else if (d > 0) {
    // The F form serves 10^(k-1) r_sc <= |v| < 10^k r_sc (k = 0 .. d) with
    // r_sc = 1 - 0.5 10^-d; the bounds are computed in double precision, as
    // gfortran does, so that a value such as 0.95 in G.1 goes where
    // gfortran puts it.
    double exp_d = 1.0;
    for (int i = 0; i < d; ++i) exp_d *= 10.0;
    const double r_sc = 1.0 - 0.5 / exp_d;
    double bound = 0.1 * r_sc;  // lower bound of k = 0
    // Below 0.1 r_sc, and at or above 10^d r_sc, fd stays -1 and the E form is used; in G10.3
    // (r_sc 0.9995), 12.3 lies in 9.995 <= v < 99.95, so k is 2 and fd 1.
    if (av >= bound) {
      double p10 = 1.0;  // 10^k
      for (int k = 0; k <= d; ++k) {
        if (av < p10 * r_sc) {
          fd = d - k;
          break;
        }
        p10 *= 10.0;
      }
    }
  }
  if (fd < 0) {
    real_e(out, v, w, d, e, k, 'E', false, plus);
    return;
  }
  // The F field is n narrower, and n blanks follow it: G10.3 of 12.3 is F6.1 "  12.3" plus 4
  // blanks.
  int fw = (w == 0) ? 0 : w - n;
  if (w != 0 && fw <= 0) { stars(out, w); return; }
  real_f(out, v, fw, fd, 0, plus);
  if (w == 0) {  // G0 keeps the leading zero
    std::size_t dot = out.find('.');
    // G0 inserts a 0 when the point starts the text or follows a sign.
    if (dot != std::string::npos && (dot == 0 || out[dot - 1] < '0' || out[dot - 1] > '9')) out.insert(dot, 1, '0');
    return;
  }
  // Stars from the narrower F field are widened to the full width w.
  if (out[0] == '*') { stars(out, w); return; }
  out.append(static_cast<std::size_t>(n), ' ');
}

void int_i(std::string& out, long long v, int w, int m, bool plus) {
  bool neg = v < 0;
  // Negating in unsigned arithmetic gives the magnitude of the lowest long long without overflow.
  unsigned long long a = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, a);
  std::string digits(buf, r.ptr);
  if (m >= 0) {
    // Iw.0 prints no digits for 0, and I0 then writes a single blank.
    if (m == 0 && a == 0) digits.clear();
    else if (static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
  }
  // No plus sign is written when there are no digits.
  std::string body = sign_text(neg, plus && !digits.empty()) + digits;
  if (w == 0) {
    out = body.empty() ? std::string(" ") : body;
    return;
  }
  if (static_cast<int>(body.size()) > w) { stars(out, w); return; }
  rjust(out, body, w);
}

// ---------------------------------------------------------------------------
// Interpreter

class Writer {
 public:
  Writer(const Arg* args, std::size_t n) : args_(args), nargs_(n) {}

  // Runs the whole list once; while values remain, each extra pass starts a new record and reruns
  // from revert, and a pass that takes no value throws, which would otherwise loop forever. The
  // last record gets no trailing newline.
  std::string run(const Parsed& p) {
    if (exec(p.top)) {
      while (next_ < nargs_) {
        if (!p.data) throw std::invalid_argument("format has no edit descriptor for the values");
        std::size_t before = next_;
        new_record();
        bool done = true;
        for (std::size_t i = p.revert; i < p.top.size() && done; ++i) done = exec_node(p.top[i]);
        if (!done) break;
        if (next_ == before) throw std::invalid_argument("format reversion takes no value");
      }
    }
    out_ += rec_;
    return std::move(out_);
  }

 private:
  // Returns false when output stops (no value left for a data descriptor, or ':').
  bool exec(const std::vector<Node>& nodes) {
    for (const Node& n : nodes)
      if (!exec_node(n)) return false;
    return true;
  }

  bool exec_node(const Node& n) {
    switch (n.op) {
      case Op::Group:
        for (int r = 0; r < n.repeat; ++r)
          if (!exec(n.kids)) return false;
        return true;
      case Op::Lit:
        for (int r = 0; r < n.repeat; ++r) put(n.lit);
        return true;
      case Op::X:
        // X and T only move the position; put fills any gap with blanks, and a move with nothing
        // written after it adds nothing.
        pos_ += static_cast<std::size_t>(n.w);
        return true;
      case Op::T:
        // Tn is 1-based, so T1 is index 0.
        pos_ = static_cast<std::size_t>(n.w - 1);
        return true;
      case Op::TL:
        // TL stops at the first column.
        pos_ = (pos_ > static_cast<std::size_t>(n.w)) ? pos_ - static_cast<std::size_t>(n.w) : 0;
        return true;
      case Op::Slash:
        for (int r = 0; r < n.repeat; ++r) new_record();
        return true;
      case Op::Colon:
        // A colon ends output when no values remain.
        return next_ < nargs_;
      case Op::Scale:
        scale_ = n.w;
        return true;
      case Op::Sign:
        // BN and BZ carry w = -1 and leave the plus flag as it is.
        if (n.w >= 0) plus_ = n.w == 1;
        return true;
      default:
        for (int r = 0; r < n.repeat; ++r) {
          // Running out of values stops output even inside a repeat: "(3I4)" with two values
          // writes two fields.
          if (next_ >= nargs_) return false;
          field(n, args_[next_++]);
          put(field_);
        }
        return true;
    }
  }

  [[noreturn]] void mismatch(const Node&, const Arg&) const {
    throw std::invalid_argument("value " + std::to_string(next_) + " does not fit its edit descriptor");
  }

  void field(const Node& n, const Arg& a) {
    using K = Arg::Kind;
    auto real_of = [&](const Arg& x) -> double {
      if (x.kind == K::Real) return x.d;
      if (x.kind == K::Int) return static_cast<double>(x.i);
      mismatch(n, x);
    };
    switch (n.op) {
      case Op::Int:
        if (a.kind != K::Int) mismatch(n, a);
        int_i(field_, a.i, n.w, n.m, plus_);
        break;
      case Op::Fixed:
        real_f(field_, real_of(a), n.w, n.d, scale_, plus_);
        break;
      case Op::Exp:
        real_e(field_, real_of(a), n.w, n.d, n.e, scale_, 'E', false, plus_);
        break;
      case Op::ExpD:
        real_e(field_, real_of(a), n.w, n.d, -1, scale_, 'D', false, plus_);
        break;
      case Op::Sci:
        real_e(field_, real_of(a), n.w, n.d, n.e, scale_, 'E', true, plus_);
        break;
      case Op::Gen:
        if (a.kind == K::Real) real_g(field_, a.d, n.w, n.d, n.e, scale_, plus_);
        else if (a.kind == K::Int) int_i(field_, a.i, n.w, -1, plus_);
        else if (a.kind == K::Logical) logical(a, n.w);
        else alpha(a, n.w);
        break;
      case Op::Alpha:
        if (a.kind != K::Text) mismatch(n, a);
        alpha(a, n.w);
        break;
      case Op::Logical:
        if (a.kind != K::Logical) mismatch(n, a);
        logical(a, n.w);
        break;
      default:
        break;
    }
  }

  void alpha(const Arg& a, int w) {
    // A5 with "ab" gives "   ab", while A1 gives "a".
    if (w < 0 || static_cast<std::size_t>(w) == a.s.size()) {
      field_.assign(a.s);
    } else if (static_cast<std::size_t>(w) > a.s.size()) {
      field_.assign(static_cast<std::size_t>(w) - a.s.size(), ' ');
      field_.append(a.s);
    } else {
      field_.assign(a.s.substr(0, static_cast<std::size_t>(w)));
    }
  }

  void logical(const Arg& a, int w) {
    // Lw writes w - 1 blanks and then T or F.
    field_.assign(static_cast<std::size_t>(w > 1 ? w - 1 : 0), ' ');
    field_ += a.i ? 'T' : 'F';
  }

  // Text overwrites what is already there after a move back, and blanks fill any gap: record
  // "abcdef" at position 2 with "XY" becomes "abXYef".
  void put(std::string_view text) {
    if (pos_ > rec_.size()) rec_.append(pos_ - rec_.size(), ' ');
    std::size_t over = std::min(text.size(), rec_.size() - pos_);
    rec_.replace(pos_, over, text);
    pos_ += text.size();
  }

  void new_record() {
    out_ += rec_;
    out_ += '\n';
    rec_.clear();
    pos_ = 0;
  }

  const Arg* args_;
  std::size_t nargs_;
  std::size_t next_ = 0;
  std::string out_, rec_, field_;
  std::size_t pos_ = 0;
  int scale_ = 0;
  bool plus_ = false;
};

// List-directed real: 17 significant digits for doubles (field 25, F form
// in 20 plus 5 blanks, else 1PE with a three-digit exponent), 9 for singles
// (field 16, F form in 12 plus 4 blanks, two-digit exponent).
void list_real(std::string& out, double v, bool single) {
  // 1.5 as a double gives digits "15000000000000000", kk 1, "1.5000000000000000" right-justified
  // in 20 plus 5 blanks; 0.01 (kk -1) and values of 10^17 or more take the E form.
  const int width = single ? 16 : 25;
  const int nd = single ? 9 : 17;
  const int tail = single ? 4 : 5;
  if (!std::isfinite(v)) {
    std::string body = std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity");
    rjust(out, body, width);
    return;
  }
  bool neg = std::signbit(v);
  double av = std::fabs(v);
  std::string body = neg ? "-" : "";
  if (av == 0.0) {
    body += "0.";
    body.append(static_cast<std::size_t>(nd - 1), '0');
  } else {
    std::string digits;
    int x = sci_digits(av, nd, digits);
    int kk = x + 1;
    if (kk >= 0 && kk <= nd) {
      if (kk == 0) body += "0";
      body += digits.substr(0, static_cast<std::size_t>(kk));
      body += '.';
      body += digits.substr(static_cast<std::size_t>(kk));
    } else {
      body += digits[0];
      body += '.';
      body += digits.substr(1);
      char eb[16];
      std::snprintf(eb, sizeof eb, single ? "E%c%02d" : "E%c%03d", x < 0 ? '-' : '+', x < 0 ? -x : x);
      body += eb;
      rjust(out, body, width);
      return;
    }
  }
  rjust(out, body, width - tail);
  out.append(static_cast<std::size_t>(tail), ' ');
}

}  // namespace

std::string format(std::string_view fmt, const std::vector<Arg>& args) {
  return Writer(args.data(), args.size()).run(parsed(fmt));
}

std::string format(std::string_view fmt, std::initializer_list<Arg> args) {
  return Writer(args.begin(), args.size()).run(parsed(fmt));
}

std::string fmt_i(long long v, int w) {
  std::string out;
  int_i(out, v, w, -1, false);
  return out;
}

std::string fmt_f(double v, int w, int d) {
  std::string out;
  real_f(out, v, w, d, 0, false);
  return out;
}

std::string fmt_e(double v, int w, int d) {
  std::string out;
  real_e(out, v, w, d, -1, 0, 'E', false, false);
  return out;
}

// A bare descriptor is wrapped in parentheses, so "F8.3" becomes "(F8.3)"; the result is trimmed
// at both ends.
std::string fmt_trim(std::string_view f, const Arg& v) {
  std::string_view t = f;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  if (!t.empty() && t.front() == '(') return trim(format(f, std::vector<Arg>{v}));
  std::string wrapped = "(";
  wrapped += f;
  wrapped += ')';
  return trim(format(wrapped, std::vector<Arg>{v}));
}

std::string list_directed(std::initializer_list<Arg> args) {
  std::string out, field;
  bool prev_text = false, first = true;
  for (const Arg& a : args) {
    if (a.kind == Arg::Kind::Text) {
      // Adjacent text items are joined without a blank; every other item is preceded by one, so
      // {"n =", 5} gives " n =" followed by a blank and 5 in width 11.
      if (first || !prev_text) out += ' ';
      out.append(a.s);
      prev_text = true;
    } else {
      out += ' ';
      if (a.kind == Arg::Kind::Int) {
        bool fits32 = a.i >= -2147483648LL && a.i <= 2147483647LL;
        // Values that fit 32 bits use width 11, and others width 20.
        int_i(field, a.i, fits32 ? 11 : 20, -1, false);
      } else if (a.kind == Arg::Kind::Logical) {
        field = a.i ? "T" : "F";
      } else {
        list_real(field, a.d, a.single);
      }
      out += field;
      prev_text = false;
    }
    first = false;
  }
  return out;
}

void print(std::string_view f, std::initializer_list<Arg> args) {
  std::string s = format(f, args);
  s += '\n';
  // print always appends one newline and writes the bytes to stdout.
  std::fwrite(s.data(), 1, s.size(), stdout);
}

std::string rtrim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

std::string trim(std::string_view s) {
  std::size_t b = 0, n = s.size();
  while (b < n && s[b] == ' ') ++b;
  while (n > b && s[n - 1] == ' ') --n;
  return std::string(s.substr(b, n - b));
}

std::string lower_case(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// The result is exactly width bytes, cut or padded with blanks.
std::string pad(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

// Skips leading blanks and stops at the next blank; an all-blank string gives an empty word.
std::string first_word(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  std::size_t e = s.find(' ', b);
  if (e == std::string_view::npos) e = s.size();
  return std::string(s.substr(b, e - b));
}

std::string pad_at(std::string_view s, std::size_t width) {
  // Count characters, not bytes: UTF-8 continuation bytes (10xxxxxx) do not
  // start a character.
  std::string out;
  std::size_t chars = 0, i = 0;
  while (i < s.size()) {
    std::size_t j = i + 1;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
    // Stops once width characters are copied: "héllo" in width 3 keeps "hél" with é whole, and in
    // width 7 it becomes "héllo@@".
    if (chars == width) break;
    out.append(s.substr(i, j - i));
    ++chars;
    i = j;
  }
  if (chars < width) out.append(width - chars, '@');
  return out;
}

// Both say overloads indent the text by four blanks and end the line.
void say(std::string_view text) { print("(4x,a)", {text}); }

void say(std::string_view label, std::string_view value) { print("(4x,a,a)", {label, value}); }

}  // namespace vesk::fmt
