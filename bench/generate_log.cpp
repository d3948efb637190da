// Writes the inputs of the throughput benchmark: a large server log in DAYRING's column layout,
// a configuration with 100 pattern rules that never pauses, and the same patterns one per line
// for grep and ripgrep.
//
//   generate_log [--lines N] [--days D] [--seed S] DIR
//
// DIR receives bench.log, bench.ini and patterns.txt, and for each rule shape of the benchmark
// rules/SHAPE.ini and rules/SHAPE.txt over the same log: long (the 100 texts of bench.ini),
// short-mixed (four of them replaced by ERR, CRC, WARN and fail), 10000 (process ids, addresses
// and queue ids), letter-last and letter-first (a single letter last or first), rare (one text
// that few lines hold) and shared-prefix (100 texts after one long prefix). The same arguments
// always give the same bytes: the random numbers come from a fixed generator of our own, not from
// <random>'s distributions, whose results differ between standard libraries.
//
// Log lines are "MM/DD/YY HH:MM:SS host service[pid]: message" ended by CR LF, so the day sits
// in columns 4-5, the hours in 10-11 and the minutes in 13-14. Lines are spread over the days
// evenly and over each day with a busy afternoon and a quiet night; about 7 % of them carry one
// of the pattern texts somewhere in their message, the rest carry none.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "tests/test_random.h"

namespace {

// splitmix64, the tests' generator: small, fast and identical everywhere.
class Random {
  public:
    explicit Random(uint64_t seed) : numbers_{seed} {}
    // One generator feeds a whole log, and each call moves it on, so a draw added or removed
    // changes the lines after it even with the same seed.
    uint64_t next() { return numbers_.next(); }
    // 0 .. bound - 1; the slight bias of the modulo does not matter here.
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(numbers_.below(bound)); }
    // below(1000) gives 0 to 999, so chance(70) holds for 0 to 69, 7 % of the draws; 0 means never
    // and 1000 means always.
    bool chance(uint32_t per_thousand) { return below(1000) < per_thousand; }
    template <typename T, size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

  private:
    dayring::testing::Random numbers_;
};

// The 100 pattern texts: failures an operator would want to see on the dial. None of them
// occurs in the ordinary messages below.
std::vector<std::string> make_patterns() {
    // The order matters: rule_shapes replaces entries 10, 35, 60 and 85 by index and drops the
    // first or the last. The loops give 10 + 8 + 6 + 12 + 8 + 8 + 4 + 6 + 4 texts and the list at
    // the end 34, together 100.
    std::vector<std::string> patterns;
    for (const char* user : {"root", "admin", "oracle", "postgres", "backup", "deploy", "guest",
                             "test", "ftpuser", "nagios"})
        patterns.push_back(std::string("authentication failure, user=") + user);
    for (char disk = 'a'; disk <= 'h'; ++disk)
        patterns.push_back(std::string("I/O error, dev sd") + disk);
    for (int port = 0; port < 6; ++port)
        patterns.push_back("link is down on eth" + std::to_string(port));
    for (int node = 11; node <= 22; ++node)
        patterns.push_back("upstream timed out to 10.20.0." + std::to_string(node));
    for (const char* unit : {"nginx.service", "postgresql.service", "redis.service", "cron.service",
                             "postfix.service", "sshd.service", "named.service", "ntpd.service"})
        patterns.push_back(std::string("Failed to start ") + unit);
    for (int table = 1; table <= 8; ++table)
        patterns.push_back("deadlock detected on table orders_" + std::to_string(table));
    // Ordinary nginx messages hold the same protocol and closing quote but go on with 200 or 304,
    // so the status code alone tells a match from a near miss.
    for (const char* code : {"500 Internal Server Error", "502 Bad Gateway",
                             "503 Service Unavailable", "504 Gateway Timeout"})
        patterns.push_back(std::string("HTTP/1.1\" ") + code);
    for (const char* fs : {"/var", "/home", "/srv", "/tmp", "/opt", "/data"})
        patterns.push_back(std::string("No space left on device: ") + fs);
    for (int sensor = 0; sensor < 4; ++sensor)
        patterns.push_back("temperature above threshold, cpu" + std::to_string(sensor));
    for (const char* text : {"Out of memory: Killed process",
                             "segfault at",
                             "kernel BUG at",
                             "watchdog: BUG: soft lockup",
                             "EXT4-fs error",
                             "XFS: metadata I/O error",
                             "RAID array degraded",
                             "SMART error",
                             "fan failure",
                             "power supply lost redundancy",
                             "certificate has expired",
                             "SSL handshake failed",
                             "possible SYN flooding",
                             "martian source",
                             "connection refused by backend",
                             "too many open files",
                             "replication lag exceeded",
                             "checksum mismatch",
                             "job failed with exit status",
                             "unexpected EOF from client",
                             "lost connection to master",
                             "disk quota exceeded",
                             "ECC memory error",
                             "NMI received",
                             "task blocked for more than",
                             "password check failed",
                             "invalid user",
                             "stack smashing detected",
                             "backup verification failed",
                             "license expires today",
                             "bad block detected",
                             "sector reallocated",
                             "clock skew detected",
                             "core dumped"})
        patterns.push_back(text);
    return patterns;
}

constexpr std::array<const char*, 8> Hosts = {"web01", "web02", "web03", "db01",
                                              "db02",  "mail1", "gw1",   "nas1"};
constexpr std::array<const char*, 12> Users = {"alice", "bob",   "carol",   "dave",
                                               "erin",  "frank", "grace",   "heidi",
                                               "ivan",  "judy",  "mallory", "oscar"};
constexpr std::array<const char*, 10> Paths = {"/index.html",
                                               "/api/v2/orders",
                                               "/api/v2/customers",
                                               "/static/css/site.css",
                                               "/static/js/app.js",
                                               "/images/logo.png",
                                               "/login",
                                               "/cart/checkout",
                                               "/api/v2/search",
                                               "/healthz"};
constexpr std::array<const char*, 6> Agents = {"Mozilla/5.0 (X11; Linux x86_64)",
                                               "Mozilla/5.0 (Windows NT 10.0; Win64; x64)",
                                               "curl/7.88.1",
                                               "Wget/1.21.3",
                                               "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_4)",
                                               "python-requests/2.31.0"};

// Collects output in memory and hands it to the file about a megabyte at a time. The file is
// borrowed: it must stay open until the Writer is gone.
class Writer {
  public:
    // The spare 4096 bytes take the line that crosses Capacity, so the buffer need not grow before
    // end_line flushes it.
    explicit Writer(std::FILE* file) : file_(file) { buffer_.reserve(Capacity + 4096); }
    ~Writer() { flush(); }
    void text(std::string_view s) { buffer_.append(s); }
    // Digits come out lowest first and are copied back in reverse. The do loop runs once even for
    // 0; width is a minimum filled with zeros, so number(7, 2) writes 07 and number(123, 2) writes
    // 123.
    void number(uint64_t n, int width = 0) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        for (int i = count; i < width; ++i) buffer_.push_back('0');
        while (count > 0) buffer_.push_back(digits[--count]);
    }
    // Writes exactly width digits from the top down and drops the higher ones: hex(0x1ab, 2)
    // shifts by 4, then by 0, and writes ab. The width must not exceed 16.
    void hex(uint64_t n, int width) {
        for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
            buffer_.push_back("0123456789abcdef"[(n >> shift) & 15]);
    }
    void end_line() {
        buffer_.append("\r\n");
        if (buffer_.size() >= Capacity) flush();
    }
    // A short write, such as on a full disk, ends the program instead of leaving a gap in the log.
    void flush() {
        if (!buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            std::perror("generate_log: write");
            std::exit(1);
        }
        buffer_.clear();
    }

  private:
    static constexpr size_t Capacity = 1 << 20;
    std::FILE* file_;
    std::string buffer_;
};

void address(Writer& out, Random& random) {
    out.text("10.");
    out.number(random.below(4));
    out.text(".");
    out.number(random.below(256));
    out.text(".");
    out.number(1 + random.below(254));
}

// One ordinary message: the everyday traffic of a small server room.
void ordinary_message(Writer& out, Random& random) {
    // Three of the ten values lead to nginx, and the other seven message kinds get one each;
    // default is just the value 9.
    switch (random.below(10)) {
        case 0:
        case 1:
        case 2:
            out.text("nginx[");
            out.number(1000 + random.below(9000));
            out.text("]: ");
            address(out, random);
            out.text(" - - \"GET ");
            out.text(random.pick(Paths));
            out.text(" HTTP/1.1\" ");
            out.text(random.chance(900) ? "200 " : "304 ");
            out.number(200 + random.below(40000));
            out.text(" \"");
            out.text(random.pick(Agents));
            out.text("\"");
            break;
        case 3:
            out.text("sshd[");
            out.number(1000 + random.below(60000));
            out.text("]: Accepted publickey for ");
            out.text(random.pick(Users));
            out.text(" from ");
            address(out, random);
            out.text(" port ");
            out.number(32768 + random.below(28000));
            out.text(" ssh2: ED25519 SHA256:");
            out.hex(random.next(), 16);
            break;
        case 4:
            out.text("CRON[");
            out.number(1000 + random.below(60000));
            out.text("]: (root) CMD (");
            out.text(random.chance(500) ? "run-parts --report /etc/cron.hourly"
                                        : "/usr/local/bin/rotate-logs --compress --keep 14");
            out.text(")");
            break;
        case 5:
            out.text("postfix/smtp[");
            out.number(1000 + random.below(60000));
            out.text("]: ");
            out.hex(random.next(), 10);
            out.text(": to=<");
            out.text(random.pick(Users));
            out.text("@example.org>, relay=mx.example.org:25, delay=0.");
            // The width holds the decimals in place: 5 becomes 0.05, not 0.5.
            out.number(random.below(100), 2);
            out.text(", status=sent (250 2.0.0 Ok: queued)");
            break;
        case 6:
            out.text("systemd[1]: Started Session ");
            out.number(random.below(100000));
            out.text(" of User ");
            out.text(random.pick(Users));
            out.text(".");
            break;
        case 7:
            out.text("dhcpd[");
            out.number(400 + random.below(200));
            out.text("]: DHCPACK on ");
            address(out, random);
            out.text(" to 52:54:00:");
            out.hex(random.below(256), 2);
            out.text(":");
            out.hex(random.below(256), 2);
            out.text(":");
            out.hex(random.below(256), 2);
            out.text(" via eth1");
            break;
        case 8:
            out.text("postgres[");
            out.number(1000 + random.below(60000));
            out.text("]: LOG:  duration: ");
            out.number(random.below(900));
            out.text(".");
            out.number(random.below(1000), 3);
            out.text(" ms  statement: SELECT id, total FROM orders WHERE customer_id = ");
            out.number(random.below(100000));
            break;
        default:
            out.text("kernel: [");
            out.number(random.below(3000000));
            out.text(".");
            out.number(random.below(1000000), 6);
            out.text("] nf_conntrack: table usage ");
            out.number(random.below(100));
            out.text("%, ");
            out.number(random.below(65536));
            out.text(" entries");
            break;
    }
}

// A message that carries one pattern text, with some context around it.
void matching_message(Writer& out, Random& random, const std::string& pattern) {
    static constexpr std::array<const char*, 5> Sources = {
        "kernel: ", "app[2231]: ", "monitor[77]: ", "sshd[9182]: ", "backupd[612]: "};
    out.text(random.pick(Sources));
    out.text(random.chance(500) ? "alert: " : "event id ");
    out.number(random.below(1000000));
    out.text(" ");
    // The pattern goes in whole between two blanks, so a plain text search finds it; what
    // surrounds it varies in source, number and wording.
    out.text(pattern);
    out.text(random.chance(500) ? " (seen by health check on " : " - reported by agent on ");
    out.text(random.pick(Hosts));
    out.text(")");
}

// The time of day of the i-th of n lines: monotonic, denser in the afternoon than at night.
uint32_t second_of_day(uint64_t i, uint64_t n) {
    // u is the middle of the line's share of the day. The slope of the warp runs from about 1.5 at
    // midnight to 0.5 at noon: it stays positive, so times do not go back, and lines lie about
    // three times as dense at noon as at midnight. A factor of 0.16 instead of 0.08 would already
    // make time run backwards.
    const double u = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
    const double warped = u + 0.08 * std::sin(2.0 * 3.141592653589793 * u);
    const auto second = static_cast<uint32_t>(warped * 86400.0);
    // Keeps the hour at 23 or less even if rounding reaches the end of the day.
    return second < 86400 ? second : 86399;
}

// Writes exactly the given number of lines, sets matching to how many of them were given a
// pattern, and exits on failure. There must be at least one pattern to draw from and at least one
// day.
void write_log(const std::string& name, uint64_t lines, unsigned days, uint64_t seed,
               const std::vector<std::string>& patterns, uint64_t& matching) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "generate_log: %s: %s\n", name.c_str(), std::strerror(errno));
        std::exit(1);
    }
    Random random(seed);
    matching = 0;
    {
        // The inner block ends the Writer's life before the fclose below: its destructor writes
        // the rest of the buffer, which needs the file still open.
        Writer out(file);
        for (unsigned day = 0; day < days; ++day) {
            // Both bounds are rounded down from the running total, so the days differ by at most
            // one line and add up exactly. For 10 lines and 3 days the starts are 0, 3 and 6 and
            // the counts 3, 3 and 4. With fewer lines than days some days stay empty.
            const uint64_t first = lines * day / days;
            const uint64_t count = lines * (day + 1) / days - first;
            for (uint64_t i = 0; i < count; ++i) {
                const uint32_t second = second_of_day(i, count);
                // November of a year with 30 days to spare; more days run on into December.
                const unsigned month = 11 + day / 30, date = 1 + day % 30;
                // Day 0 is 11/01, day 29 is 11/30, day 30 is 12/01 and day 59, the last that main
                // allows, is 12/30. Two digits for each part of date and time keep the columns
                // fixed.
                out.number(month, 2);
                out.text("/");
                out.number(date, 2);
                out.text("/26 ");
                out.number(second / 3600, 2);
                out.text(":");
                out.number(second / 60 % 60, 2);
                out.text(":");
                out.number(second % 60, 2);
                out.text(" ");
                out.text(random.pick(Hosts));
                out.text(" ");
                if (random.chance(70)) {
                    matching_message(out, random, patterns[random.below(patterns.size())]);
                    ++matching;
                } else {
                    ordinary_message(out, random);
                }
                out.end_line();
            }
        }
    }
    // stdio may still hold data that fwrite accepted, so a full disk can show up only at this
    // point.
    if (std::fclose(file) != 0) {
        std::perror("generate_log: close");
        std::exit(1);
    }
}

void write_text_file(const std::string& name, const std::string& content) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    // The tests run left to right and stop at the first failure, so errno below belongs to the
    // step that failed. Empty content passes and gives an empty file.
    if (file == nullptr || std::fwrite(content.data(), 1, content.size(), file) != content.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "generate_log: %s: %s\n", name.c_str(), std::strerror(errno));
        std::exit(1);
    }
}

std::string configuration(const std::vector<std::string>& patterns) {
    static constexpr std::array<const char*, 15> Colours = {
        "BLUE",   "GREEN",   "CYAN",   "RED",   "MAGENTA", "BROWN",  "WHITE",  "GRAY",
        "BRBLUE", "BRGREEN", "BRCYAN", "BRRED", "PINK",    "YELLOW", "BRWHITE"};
    std::string text =
        "; Throughput benchmark: every record drawn, no pause at a new day.\r\n"
        "SCREEN 12\r\n"
        "RADIUS 150\r\n"
        "RADIUSCHG -3\r\n"
        "XOFFSET 10\r\n"
        "YOFFSET 6\r\n"
        "OLDHOURCOL 8\r\n"
        "ENDDAYCLEAR 0\r\n"
        "ENDDAYPAUSE 0\r\n";
    // The 15 colours repeat: patterns 0 and 15 are both BLUE, and pattern 99 is BRGREEN, as 99 %
    // 15 is 9.
    for (size_t i = 0; i < patterns.size(); ++i)
        text += std::string(Colours[i % Colours.size()]) + " " + patterns[i] + "\r\n";
    return text;
}

// The rule shapes, each a list of pattern texts; the ids and addresses of "10000" come from
// their own fixed seed.
std::vector<std::pair<std::string, std::vector<std::string>>> rule_shapes(
    const std::vector<std::string>& patterns) {
    std::vector<std::pair<std::string, std::vector<std::string>>> shapes;
    shapes.emplace_back("long", patterns);
    std::vector<std::string> mixed = patterns;
    mixed[10] = "ERR";
    mixed[35] = "CRC";
    mixed[60] = "WARN";
    mixed[85] = "fail";
    shapes.emplace_back("short-mixed", mixed);
    Random random(4242);
    std::vector<std::string> many;
    while (many.size() < 10000) {
        std::string text;
        // The list's size picks the kind, so the three take turns: 3334 process ids, 3333
        // addresses and 3333 queue ids. Repeats are not filtered out, so a text can occur twice.
        switch (many.size() % 3) {
            case 0:
                text = "sshd[" + std::to_string(1000 + random.below(60000)) + "]";
                break;
            case 1:
                text = "from 10." + std::to_string(random.below(4)) + "." +
                       std::to_string(random.below(256)) + "." +
                       std::to_string(1 + random.below(254));
                break;
            default: {
                static constexpr char Hex[] = "0123456789abcdef";
                text = "queue ";
                // Ten digits, as many as a mail id has in the log, but no message puts this word
                // before one, so these rules add size without matches.
                for (int k = 0; k < 10; ++k) text += Hex[random.below(16)];
                break;
            }
        }
        many.push_back(text);
    }
    shapes.emplace_back("10000", many);
    // Leaves out "core dumped" so that the count stays at 100. The x stands in each nginx and
    // postfix message, so this one rule fits far more lines than the others together.
    std::vector<std::string> last(patterns.begin(), patterns.end() - 1);
    last.push_back("x");
    shapes.emplace_back("letter-last", last);
    std::vector<std::string> first{"x"};
    // Here the text for user root makes room, and the frequent x stands ahead of the rest.
    first.insert(first.end(), patterns.begin() + 1, patterns.end());
    shapes.emplace_back("letter-first", first);
    // One text of 100 in 7 % of the lines: about 7000 of the default ten million.
    shapes.emplace_back("rare", std::vector<std::string>{"core dumped"});
    std::vector<std::string> prefix;
    // The log holds the endings 11 to 22 only. The texts ending in .1 and .2 occur in those lines
    // too and stand earlier in the list than the full addresses, so the order of the rules shows.
    for (int n = 0; n < 100; ++n)
        prefix.push_back("upstream timed out to 10.20.0." + std::to_string(n));
    shapes.emplace_back("shared-prefix", prefix);
    return shapes;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: generate_log [--lines N] [--days D] [--seed S] DIR\n");
    std::exit(2);
}

// Refuses a text without digits, one with something after them such as 10k, and zero, since zero
// days would divide by zero in write_log. usage does not return, so only accepted values reach the
// end.
uint64_t number_argument(const char* text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || value == 0) usage();
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t lines = 10'000'000, seed = 19891203;
    unsigned days = 30;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that comes last has no value: it fails this test, is refused as a directory
        // for its two dashes and ends in usage. So does a second directory.
        if ((arg == "--lines" || arg == "--days" || arg == "--seed") && i + 1 < argc) {
            // Steps over the value too, so the loop does not read it as a directory. Days above 60
            // become 60, which keeps the month in write_log within 12.
            const uint64_t value = number_argument(argv[++i]);
            if (arg == "--lines")
                lines = value;
            else if (arg == "--days")
                days = static_cast<unsigned>(value > 60 ? 60 : value);
            else
                seed = value;
        } else if (dir.empty() && !arg.starts_with("--")) {
            dir = arg;
        } else {
            usage();
        }
    }
    if (dir.empty()) usage();

    const std::vector<std::string> patterns = make_patterns();
    std::string pattern_lines;
    // Plain LF here: with CR LF, grep would take the CR as part of each pattern.
    for (const std::string& pattern : patterns) pattern_lines += pattern + "\n";
    // The directory itself must exist already; files from an earlier run are overwritten.
    write_text_file(dir + "/patterns.txt", pattern_lines);
    write_text_file(dir + "/bench.ini", configuration(patterns));
    // An existing rules directory is accepted, so the program can run again in the same place.
    if (mkdir((dir + "/rules").c_str(), 0777) != 0 && errno != EEXIST) {
        std::perror("generate_log: rules");
        std::exit(1);
    }
    for (const auto& [name, texts] : rule_shapes(patterns)) {
        // Hides the line count of the same name inside the loop; write_log below gets the count.
        std::string lines;
        for (const std::string& text : texts) lines += text + "\n";
        write_text_file(dir + "/rules/" + name + ".txt", lines);
        write_text_file(dir + "/rules/" + name + ".ini", configuration(texts));
    }
    uint64_t matching = 0;
    // Sets matching, so the summary has to come after it. The log is built from the plain 100
    // patterns; the rule shapes do not change it.
    write_log(dir + "/bench.log", lines, days, seed, patterns, matching);
    std::printf("%llu lines, %llu with a pattern, %zu patterns\n",
                static_cast<unsigned long long>(lines), static_cast<unsigned long long>(matching),
                patterns.size());
    return 0;
}
