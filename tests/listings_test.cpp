// The text outputs: page headings from the first line, opening comments,
// MATRIX.PRN and MATRIX.TXT pages and lines, NODELIST.BBS and FIDOUSER.$$1.

#include "listings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using tarvex::NodeEntry;
using std::string;

// The dashed rule under these titles is followed by an empty line, so with the heading a page of
// MATRIX.PRN opens with four lines. The columns match the widths in zone_one_prn: 10, 4, 20, 20,
// 25, 20, 4 and 20 characters, one blank between them.
const string prn_titles =
    "Type       Node Board's Name         Phone Number         City                      Sysop's Name         Baud Flags\r\n"
    "~~~~       ~~~~ ~~~~~~~~~~~~         ~~~~~~~~~~~~         ~~~~                      ~~~~~~~~~~~~         ~~~~ ~~~~~\r\n"
    "\r\n";
// MATRIX.TXT has no sysop and flags columns, a phone of 17 and a city of 19 characters, and no
// empty line behind the titles.
const string txt_titles =
    "Type       Node Board's Name         Phone Number      City                Baud\r\n"
    "~~~~       ~~~~ ~~~~~~~~~~~~         ~~~~~~~~~~~~      ~~~~                ~~~~\r\n";

string blanks(size_t n) { return string(n, ' '); }

// A fresh directory with the four text outputs of a run in it; read()
// closes a file and returns its bytes.
class ListingsFiles : public ::testing::Test {
protected:
    // The four outputs are only named here, not opened: a test calls create() on those it wants,
    // and the others stand for listings that are switched off. Both line counters start at
    // nothing_listed, which the tests below expect to be 100.
    void SetUp() override {
        char tmpl[] = "/tmp/tarvex-listings-XXXXXX";
        const char* d = mkdtemp(tmpl);
        ASSERT_NE(d, nullptr);
        dir_ = d;
        prn = std::make_unique<tarvex::OutFile>(dir_ + "/MATRIX.PRN");
        txt = std::make_unique<tarvex::OutFile>(dir_ + "/MATRIX.TXT");
        bbs = std::make_unique<tarvex::OutFile>(dir_ + "/NODELIST.BBS");
        user = std::make_unique<tarvex::OutFile>(dir_ + "/FIDOUSER.$$1");
        st.prn_pg_lines = st.txt_pg_lines = tarvex::nothing_listed;
    }
    // The outputs go first, so no file is still held when the directory is removed. TearDown also
    // runs when SetUp stopped at a failed mkdtemp, hence the check for an empty dir_. With the
    // error code, a failed removal does not throw.
    void TearDown() override {
        prn.reset();
        txt.reset();
        bbs.reset();
        user.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // Closing first means that the bytes compared are those of a finished file, so a test reads an
    // output after its last write to it. Binary mode keeps the CR LF pairs as they stand.
    static string read(tarvex::OutFile& f) {
        f.close();
        std::ifstream in(f.name(), std::ios::binary);
        return string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    string dir_;
    std::unique_ptr<tarvex::OutFile> prn, txt, bbs, user;
    // The headings, page numbers and line counters of both listings. The calls of one test hand
    // their results on through it: derive_headings sets the headings, and the writing functions
    // use them and move the counters.
    tarvex::ListingState st;
    tarvex::Config cfg;
};

const char example_first_line[] = ";A Example Nodelist for Friday -- Day number 004 : 12345\n";

// The expected values follow from one rule: the last colon and what is behind it give way to "--
// Page", then the first three characters are dropped, whatever they are. So ":\n" becomes "--
// Page" and then "Page", and a blank before the colon survives as " -- Page". Without a colon the
// heading is empty.
TEST(ListingsHeadings, FirstLineRule) {
    const string long_x(254, 'x');
    const struct {
        string line, prn, txt;
    } cases[] = {
        {example_first_line,
         "Bulletin Board Listing from Example Nodelist for Friday -- Day number 004 -- Page",
         "Example Nodelist for Friday -- Day number 004 -- Page"},
        {";A Example Nodelist for Friday -- Day number 004 : 12345",  // last piece, no line end
         "Bulletin Board Listing from Example Nodelist for Friday -- Day number 004 -- Page",
         "Example Nodelist for Friday -- Day number 004 -- Page"},
        {";A Nodelist: Friday: 12345\n", "Bulletin Board Listing from Nodelist: Friday-- Page",
         "Nodelist: Friday-- Page"},  // the last colon counts
        {":\n", "Bulletin Board Listing from Page", "Page"},
        {";A no colon here\n", "", ""},
        {"", "", ""},  // an empty file
        {string(";A Day 1\0: 12345\n", 17), "", ""},  // a zero byte ends the line
        // 254 + 7 - 3 = 258 characters for MATRIX.TXT, cut to 255; MATRIX.PRN
        // keeps 227 of the line behind its 28-character prefix.
        {long_x + ":", "Bulletin Board Listing from " + string(227, 'x'), string(251, 'x') + "-- P"},
    };
    for (const auto& c : cases) {
        tarvex::ListingState st;
        // Headings left from an earlier list must be cleared, not kept, when the new first line
        // gives none.
        st.prn_first_line = st.txt_first_line = "old heading";
        tarvex::derive_headings(st, c.line);
        EXPECT_EQ(st.prn_first_line, c.prn) << c.line;
        EXPECT_EQ(st.txt_first_line, c.txt) << c.line;
    }
}

TEST_F(ListingsFiles, FirstPageHeadingOfAFile) {
    ASSERT_TRUE(prn->create());
    ASSERT_TRUE(txt->create());
    tarvex::derive_headings(st, example_first_line);
    tarvex::write_first_page_headings(st, *prn, *txt);
    EXPECT_EQ(st.prn_pagenum, 1);
    EXPECT_EQ(st.txt_pagenum, 1);
    // The counters stay at 100 although page 1 now has its heading. That keeps the page open for
    // opening comments and makes the first entry start page 2.
    EXPECT_EQ(st.prn_pg_lines, 100);
    EXPECT_EQ(st.txt_pg_lines, 100);
    EXPECT_EQ(read(*prn), "Bulletin Board Listing from Example Nodelist for Friday -- Day number 004 -- Page 1\r\n\r\n");
    EXPECT_EQ(read(*txt), "Example Nodelist for Friday -- Day number 004 -- Page 1\r\n\r\n");
}

// MATRIX.PRN is never created here, so its page number must stay 0 while MATRIX.TXT moves on to
// page 1.
TEST_F(ListingsFiles, FirstPageHeadingOnlyInOpenListings) {
    ASSERT_TRUE(txt->create());
    tarvex::derive_headings(st, ";A no colon\n");
    tarvex::write_first_page_headings(st, *prn, *txt);
    EXPECT_EQ(st.prn_pagenum, 0);
    EXPECT_EQ(st.txt_pagenum, 1);
    EXPECT_EQ(read(*txt), " 1\r\n\r\n");  // an empty heading, then the page number
}

// A line counts only if it starts with exactly ";A"; the rest of it is copied, blank included,
// with CR LF as its end, so a bare ";A" gives an empty line. Copying does not move the counter, or
// the second comment would already be refused.
TEST_F(ListingsFiles, OpeningCommentsOnlyBeforeTheFirstEntry) {
    ASSERT_TRUE(prn->create());
    ASSERT_TRUE(txt->create());
    tarvex::copy_opening_comment(st, *prn, *txt, ";A The Network\n");
    tarvex::copy_opening_comment(st, *prn, *txt, ";A\n");
    tarvex::copy_opening_comment(st, *prn, *txt, ";A ab\rcd\n");   // a lone CR stays
    tarvex::copy_opening_comment(st, *prn, *txt, ";S something\n");
    tarvex::copy_opening_comment(st, *prn, *txt, ";a lower case\n");
    tarvex::copy_opening_comment(st, *prn, *txt, " ;A leading blank\n");
    tarvex::copy_opening_comment(st, *prn, *txt, ";");
    // Each listing is judged by its own counter, and only the starting value lets comments
    // through: 101 closes MATRIX.TXT although it is higher than 100, while MATRIX.PRN still takes
    // the next line.
    st.txt_pg_lines = 101;  // MATRIX.TXT has listed an entry
    tarvex::copy_opening_comment(st, *prn, *txt, ";A only for PRN\n");
    st.prn_pg_lines = 5;
    tarvex::copy_opening_comment(st, *prn, *txt, ";A for neither\n");
    EXPECT_EQ(read(*prn), " The Network\r\n\r\n ab\rcd\r\n only for PRN\r\n");
    EXPECT_EQ(read(*txt), " The Network\r\n\r\n ab\rcd\r\n");
}

// The base entry of the paging tests, which change its level or keyword as they need. The keyword
// carries a trailing blank, which vanishes in the padding of the 10-character column.
NodeEntry zone_one() {
    NodeEntry e;
    e.keyword = "ZONE ";
    e.level = 1;
    e.number = 1;
    e.node = 0;
    e.node_flags = tarvex::NF_ZONE;
    e.board_name = "North America";
    e.city = "Anywhere USA";
    e.sysop = "Zone Coordinator";
    e.phone = "1-800-555-1212";
    e.listed_phone = e.phone;
    e.baud = 9600;
    e.flag_text = "CM,XA";
    return e;
}

// Text is padded on the right and the node number on the left, to four places.
const string zone_one_prn = "ZONE" + blanks(6) + " " + "   1" + " " + "North America" + blanks(7) + " " + "1-800-555-1212" +
                            blanks(6) + " " + "Anywhere USA" + blanks(13) + " " + "Zone Coordinator" + blanks(4) +
                            " " + "9600" + " " + "CM,XA" + blanks(15) + "\r\n";
const string zone_one_txt = "ZONE" + blanks(6) + " " + "   1" + " " + "North America" + blanks(7) + " " + "1-800-555-1212" +
                            blanks(3) + " " + "Anywhere USA" + blanks(7) + " " + "9600" + "\r\n";

// Runs the calls in the order of a real listing: headings, first page, comments, entry. The entry
// finds the counter at 100, so page 1 holds the comments alone and the entry comes below the
// titles of page 2.
TEST_F(ListingsFiles, PageLayoutOfARun) {
    ASSERT_TRUE(prn->create());
    ASSERT_TRUE(txt->create());
    tarvex::derive_headings(st, example_first_line);
    tarvex::write_first_page_headings(st, *prn, *txt);
    for (const char* c : {";A FidoNet Nodelist for Friday\n", ";A\n", ";A Copyright notice\n"})
        tarvex::copy_opening_comment(st, *prn, *txt, c);
    tarvex::write_matrix_lines(st, *prn, *txt, zone_one());
    // A page break sets the counter to 4 and the entry that caused it is not added, so it is 4
    // both before and after that entry's line.
    EXPECT_EQ(st.prn_pg_lines, 4);
    EXPECT_EQ(st.prn_pagenum, 2);

    const string prn_heading = "Bulletin Board Listing from Example Nodelist for Friday -- Day number 004 -- Page";
    EXPECT_EQ(read(*prn), prn_heading + " 1\r\n" + "\r\n" + " FidoNet Nodelist for Friday\r\n" + "\r\n" +
                              " Copyright notice\r\n" + "\f\r\n" + prn_heading + " 2\r\n" + prn_titles +
                              zone_one_prn);
    const string txt_heading = "Example Nodelist for Friday -- Day number 004 -- Page";
    EXPECT_EQ(read(*txt), txt_heading + " 1\r\n" + "\r\n" + " FidoNet Nodelist for Friday\r\n" + "\r\n" +
                              " Copyright notice\r\n" + "\f\r\n" + txt_heading + " 2\r\n" + txt_titles +
                              zone_one_txt);
}

TEST_F(ListingsFiles, FirstHeadingOfAListingHasNoFormFeed) {
    ASSERT_TRUE(prn->create());
    ASSERT_TRUE(txt->create());
    st.prn_first_line = "P";
    st.txt_first_line = "T";
    // The flag chooses the listing: true takes the heading, counters and titles of MATRIX.PRN,
    // false those of MATRIX.TXT. It must fit the file passed along with it.
    tarvex::header(st, *prn, true);
    tarvex::header(st, *txt, false);
    tarvex::header(st, *txt, false);
    EXPECT_EQ(st.prn_pagenum, 1);
    EXPECT_EQ(st.txt_pagenum, 2);
    EXPECT_EQ(st.prn_pg_lines, 4);
    // MATRIX.TXT has written only three lines at the top of its page, but its counter is set to 4
    // as well, so both listings break at the same entry.
    EXPECT_EQ(st.txt_pg_lines, 4);
    EXPECT_EQ(read(*prn), "P 1\r\n" + prn_titles);
    EXPECT_EQ(read(*txt), "T 1\r\n" + txt_titles + "\f\r\nT 2\r\n" + txt_titles);
}

// The entry's own line is counted first, then compared: a zone, region or host (levels 1 to 3)
// breaks the page from 40 on, other levels from 60 on. A host at counter 38 makes 39 and stays; at
// 39 it makes 40 and opens a new page.
TEST_F(ListingsFiles, PageBreaks) {
    const struct {
        int16_t counter;  // before the entry
        int16_t level;
        bool breaks;
    } cases[] = {
        {44, 3, true},    // a Host line at 45
        {44, 0, false},   // an ordinary node at 45
        {44, 1, true},    // zone
        {44, 2, true},    // region
        {44, 4, false},   // hub
        {44, 5, false},   // point
        {38, 3, false},   // host at 39
        {39, 3, true},    // host at 40
        {58, 0, false},   // node at 59
        {59, 0, true},    // node at 60
        {100, 0, true},   // the first entry of the run
        {3, 3, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        tarvex::OutFile p(dir_ + "/p" + std::to_string(n)), t(dir_ + "/t" + std::to_string(n));
        ++n;
        ASSERT_TRUE(p.create());
        ASSERT_TRUE(t.create());
        tarvex::ListingState s;
        s.prn_first_line = "P";
        s.txt_first_line = "T";
        s.prn_pg_lines = s.txt_pg_lines = c.counter;
        // Starting from page 3 means a heading was written before, so a break must show the form
        // feed.
        s.prn_pagenum = s.txt_pagenum = 3;
        NodeEntry e = zone_one();
        e.level = c.level;
        tarvex::write_matrix_lines(s, p, t, e);

        const int16_t after = c.breaks ? 4 : static_cast<int16_t>(c.counter + 1);
        EXPECT_EQ(s.prn_pg_lines, after) << c.counter << " level " << c.level;
        EXPECT_EQ(s.txt_pg_lines, after) << c.counter << " level " << c.level;
        EXPECT_EQ(s.prn_pagenum, c.breaks ? 4 : 3);
        EXPECT_EQ(s.txt_pagenum, c.breaks ? 4 : 3);
        EXPECT_EQ(read(p), (c.breaks ? "\f\r\nP 4\r\n" + prn_titles : "") + zone_one_prn) << c.counter;
        EXPECT_EQ(read(t), (c.breaks ? "\f\r\nT 4\r\n" + txt_titles : "") + zone_one_txt) << c.counter;
    }
}

TEST_F(ListingsFiles, FiftySixEntriesToAPage) {
    ASSERT_TRUE(prn->create());
    // Level 0 keeps the early break at 40 out of the way, so only the full page length counts.
    NodeEntry node = zone_one();
    node.keyword.clear();
    node.level = 0;
    // The first entry opens page 1 (no form feed: no heading before it),
    // 55 more fill it, the 57th opens page 2.
    for (int i = 0; i < 56; ++i) tarvex::write_matrix_lines(st, *prn, *txt, node);
    // The first entry leaves the counter at 4 and 55 more bring it to 59. The next would make 60,
    // which breaks the page.
    EXPECT_EQ(st.prn_pg_lines, 59);
    EXPECT_EQ(st.prn_pagenum, 1);
    tarvex::write_matrix_lines(st, *prn, *txt, node);
    EXPECT_EQ(st.prn_pg_lines, 4);
    EXPECT_EQ(st.prn_pagenum, 2);
    EXPECT_EQ(st.txt_pg_lines, 100);  // MATRIX.TXT is not open
    const string page = prn_titles;
    const string got = read(*prn);
    ASSERT_NE(got.find('\f'), string::npos);
    EXPECT_EQ(got.find('\f'), got.rfind('\f'));  // one form feed: before page 2
    // No heading was derived, so the first line is just a blank, the number 1 and CR LF: four
    // characters, with no form feed before them.
    EXPECT_EQ(got.substr(0, 4 + page.size()), " 1\r\n" + page);
}

TEST_F(ListingsFiles, EntryLinesCutTheirColumns) {
    ASSERT_TRUE(prn->create());
    ASSERT_TRUE(txt->create());
    // A counter well below both limits keeps headings out, so each file holds the entry line
    // alone.
    st.prn_pg_lines = st.txt_pg_lines = 10;
    NodeEntry e;
    e.keyword = "ZONEGATE_X ";
    // The five-digit node number and the five-digit baud rate are not cut: they take one place
    // more than their columns and push the rest of the line to the right. Text columns are cut to
    // their width instead.
    e.number = 12345;
    e.board_name = "An Exceptionally Long Board Name";
    e.listed_phone = "1-703-555-1212-EXT-99";
    e.phone = "9,555-1212";  // the dial string is not listed
    e.city = "A City With A Very Long Name Indeed";
    e.sysop = "Somebody With A Long Name";
    e.baud = 14400;
    e.flag_text = "CM,XA,V32B,V42B,HST,MNP";
    tarvex::write_matrix_lines(st, *prn, *txt, e);
    EXPECT_EQ(read(*prn), "ZONEGATE_X 12345 An Exceptionally Lon 1-703-555-1212-EXT-9 A City With A Very Long N "
                          "Somebody With A Long 14400 CM,XA,V32B,V42B,HST,\r\n");
    EXPECT_EQ(read(*txt), "ZONEGATE_X 12345 An Exceptionally Lon 1-703-555-1212-EX A City With A Very  14400\r\n");
}

// A redirected entry must leave no line and not move the counter either, or pages would break too
// early.
TEST_F(ListingsFiles, RedirectedEntriesAreNotListed) {
    ASSERT_TRUE(prn->create());
    ASSERT_TRUE(txt->create());
    st.prn_pg_lines = st.txt_pg_lines = 10;
    NodeEntry e = zone_one();
    e.level = 0;
    e.redirected = true;
    tarvex::write_matrix_lines(st, *prn, *txt, e);
    EXPECT_EQ(st.prn_pg_lines, 10);
    EXPECT_EQ(read(*prn), "");
    EXPECT_EQ(read(*txt), "");
}

// Underscores stay in the names, and NODELIST.BBS prints them as they are. The number is 100 but
// the node is 0, which shows which of the two a line prints.
NodeEntry some_net_host() {
    // Host,100,Some_Net,Falls_Church,Joe_Sysop,1-703-555-1212,2400,XA,CM
    NodeEntry e;
    e.keyword = "HOST ";
    e.level = 3;
    e.number = 100;
    e.node = 0;
    e.board_name = "Some_Net";
    e.city = "Falls_Church";
    e.sysop = "Joe_Sysop";
    e.phone = "1-703-555-1212";
    e.listed_phone = e.phone;
    e.baud = 2400;
    e.flag_text = "XA,CM";
    e.call_cost = 0;
    return e;
}

// Fields are separated by single blanks without padding: keyword, number, cost, baud, board name,
// phone, city. An empty keyword leaves nothing behind, so the line starts with the number.
TEST_F(ListingsFiles, NodelistBbsLine) {
    ASSERT_TRUE(bbs->create());
    NodeEntry host = some_net_host();
    tarvex::write_bbs_line(*bbs, host, cfg);
    EXPECT_EQ(host.phone, "1-703-555-1212");

    NodeEntry node = host;
    node.keyword.clear();
    node.level = 0;
    node.number = node.node = 5;
    node.call_cost = -10;
    node.baud = 9600;
    tarvex::write_bbs_line(*bbs, node, cfg);

    // A private node gets the same line as any other, with its phone number and no mark.
    NodeEntry pvt = node;
    pvt.number = pvt.node = 6;
    pvt.pvt = true;
    pvt.call_cost = 25;
    tarvex::write_bbs_line(*bbs, pvt, cfg);

    EXPECT_EQ(read(*bbs),
              "HOST 100 0 2400 Some_Net 1-703-555-1212 Falls_Church\r\n"
              "5 -10 9600 Some_Net 1-703-555-1212 Falls_Church\r\n"
              "6 25 9600 Some_Net 1-703-555-1212 Falls_Church\r\n");
}

// write_bbs_line changes the entry it is given: it takes the dashes out of phone and leaves
// listed_phone alone. The matrix line is written afterwards from the same entry to show that it
// still prints the number with its dashes.
TEST_F(ListingsFiles, NodashShortensThePhoneForTheNodeFiles) {
    ASSERT_TRUE(bbs->create());
    ASSERT_TRUE(prn->create());
    cfg.flags = tarvex::F_NODASH | tarvex::F_NODELIST;
    NodeEntry host = some_net_host();
    tarvex::write_bbs_line(*bbs, host, cfg);
    EXPECT_EQ(host.phone, "17035551212");
    EXPECT_EQ(host.listed_phone, "1-703-555-1212");
    EXPECT_EQ(read(*bbs), "HOST 100 0 2400 Some_Net 17035551212 Falls_Church\r\n");

    st.prn_pg_lines = 10;
    tarvex::write_matrix_lines(st, *prn, *txt, host);
    EXPECT_NE(read(*prn).find(" 1-703-555-1212 "), string::npos);
}

TEST_F(ListingsFiles, NodashNeedsTheBbsOutput) {
    cfg.flags = tarvex::F_NODASH;
    NodeEntry host = some_net_host();
    tarvex::write_bbs_line(*bbs, host, cfg);  // NODELIST.BBS not open
    EXPECT_EQ(host.phone, "1-703-555-1212");
}

// The zone is printed only if myzone is above 0 and differs from the entry's zone: myzone 1 with
// zone 2 gives "2:100", while myzone 0 or -1 gives "100". The address is right-aligned in 13
// places, just enough for "-32768:-32768".
TEST_F(ListingsFiles, FidouserLineColumns) {
    const struct {
        string key;
        int16_t myzone, zone, net, node, likely;
        string line;
    } cases[] = {
        {"Smith, Joe", 1, 1, 100, 12, 8250, "Smith, Joe" + blanks(30) + blanks(10) + "100" + "/12    " + " 8250"},
        {"Smith, Joe", 1, 2, 100, 12, 8250, "Smith, Joe" + blanks(30) + blanks(8) + "2:100" + "/12    " + " 8250"},
        {"Smith, Joe", -1, 2, 100, 12, 8250, "Smith, Joe" + blanks(30) + blanks(10) + "100" + "/12    " + " 8250"},
        {"Smith, Joe", 0, 2, 100, 12, 8250, "Smith, Joe" + blanks(30) + blanks(10) + "100" + "/12    " + " 8250"},
        {string(45, 'k'), 1, 1, 100, 0, 100, string(40, 'k') + blanks(10) + "100" + "/0     " + "  100"},
        {"Sysop", 1, -32768, -32768, -1, 0, "Sysop" + blanks(35) + "-32768:-32768" + "/-1    " + "    0"},
        {"Jones, Al", 2, 1, 5, 123, 12345, "Jones, Al" + blanks(31) + blanks(10) + "1:5" + "/123   " + "12345"},
    };
    for (const auto& c : cases) {
        // The same name is created again for each case, so the comparison also needs the line of
        // the case before to be gone.
        tarvex::OutFile f(dir_ + "/user");
        ASSERT_TRUE(f.create());
        cfg.myzone = c.myzone;
        NodeEntry e;
        e.node = c.node;
        e.sysop = "not used: the key is given";
        // Zone and net come from the address, but the node comes from the entry: the zeros in the
        // address do not appear in the line.
        tarvex::write_user_line(f, c.key, e, {c.zone, 0, c.net, 0}, cfg, c.likely);
        const string got = read(f);
        EXPECT_EQ(got, c.line + "\r\n") << c.key << " " << c.zone << ":" << c.net;
        // 40 for the key, 13 for zone and net, 7 for the slash and node, 5 for the last number and
        // 2 for CR LF make 67, whatever the values; the 45-character key is cut to 40 to keep
        // this.
        EXPECT_EQ(got.size(), 67u);
    }
}

}  // namespace
