// Which rows of a table block may load in a binary session: the columns of a
// CREATE TABLE, the INSERTs whose literals read the same in one, and the
// sessions in which that reading holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/import/byte_scan.h"
#include "db/import/byte_session.h"

#include <random>

namespace vdb {
namespace {

const char* const kCreate =
    "CREATE TABLE `m` (\n  `id` int(11) NOT NULL,\n  `b` blob DEFAULT NULL,\n  `l` varchar(20) CHARACTER SET latin1,\n"
    "  `VB` VARBINARY(8),\n  `a``b` char(3) BINARY,\n  `bin` binary(4),\n  PRIMARY KEY (`id`),\n"
    "  KEY `k` (`l`),\n  CONSTRAINT `c` CHECK (`id` > 0)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

TEST(ImportByteSession, ColumnsOfACreateTable) {
  std::optional<std::vector<ByteColumn>> cols = create_table_columns(kCreate);
  ASSERT_TRUE(cols.has_value());
  std::vector<std::pair<std::string, bool>> got;
  for (const ByteColumn& c : *cols) got.emplace_back(c.name, c.binary);
  // CHAR ... BINARY is a binary collation of a text type, not a byte type.
  const std::vector<std::pair<std::string, bool>> want = {{"id", false}, {"b", true},     {"l", false},
                                                          {"VB", true},  {"a`b", false}, {"bin", true}};
  EXPECT_EQ(got, want);
  // An invisible column is skipped by an INSERT without a column list.
  EXPECT_FALSE(create_table_columns("CREATE TABLE `t` (`id` int, `h` blob INVISIBLE)"));
  EXPECT_FALSE(create_table_columns("CREATE TABLE t LIKE u"));
  EXPECT_FALSE(create_table_columns("CREATE TABLE t (id int)"));  // no backticked column
}

struct RowsCase {
  std::string statement;
  bool with_columns;
  bool same;
};

TEST(ImportByteSession, InsertsThatLoadTheSameInABinarySession) {
  std::vector<ByteColumn> cols = *create_table_columns(kCreate);
  const std::string high = "\xC3\xA9";   // é in UTF-8
  const std::string bytes = "\x80\xFF\x01";
  const std::vector<RowsCase> cases = {
      // ASCII literals read the same anywhere, with or without the table's columns.
      {"INSERT INTO `m` VALUES (1,'a\\'b',NULL,-2.5e3,0x1F,X'00'),(2,'',TRUE,b'01',\"q\"\"\",_binary 'x');", false, true},
      {"REPLACE INTO `m` VALUES (1,'x','y',NULL,'z','w')", true, true},
      // Bytes above 0x7f only into a byte column, and only as a plain quoted literal.
      {"INSERT INTO `m` VALUES (1,'" + bytes + "','ascii','" + bytes + "','a','" + bytes + "')", true, true},
      {"INSERT INTO `m` VALUES (1,'" + bytes + "','ascii',NULL,'a',NULL)", false, false},
      {"INSERT INTO `m` VALUES (1,'a','" + high + "',NULL,'a',NULL)", true, false},
      {"INSERT INTO `m` VALUES (1,'a',NULL,NULL,'" + high + "',NULL)", true, false},
      // A _binary literal is bytes in any session, whatever its column; other introducers are not.
      {"INSERT INTO `m` VALUES (1,_binary '" + bytes + "',_BINARY'" + bytes + "',NULL,NULL,NULL)", false, true},
      {"INSERT INTO `m` VALUES (1,_latin1 '" + bytes + "',NULL,NULL,NULL,NULL)", true, false},
      {"INSERT INTO `m` VALUES (1,_binary 0x41,N'" + high + "')", true, false},
      {"INSERT INTO `m` VALUES (1,_binary \"" + bytes + "\")", true, false},
      {"INSERT INTO `m` VALUES (1,\"" + bytes + "\",NULL,NULL,NULL,NULL)", true, false},
      {"INSERT INTO `m` VALUES (1,'ok'),(2,'" + bytes + "'),(3,'x','" + high + "')", true, false},
      {"INSERT INTO `m` VALUES (1,'a',NULL,NULL,NULL,NULL,'" + bytes + "')", true, false},  // past the last column
      {"INSERT INTO `m` VALUES (1,'\\" + bytes + "')", true, true},                          // an escaped byte
      // A column list maps the tuples by name, in any case.
      {"INSERT INTO `m` (`l`, `B`) VALUES ('a','" + bytes + "')", true, true},
      {"INSERT INTO `m` (`B`, `l`) VALUES ('a','" + high + "')", true, false},
      {"INSERT INTO `m` (id, vb) VALUES (1,'" + bytes + "')", true, true},
      {"INSERT INTO `m` (`nosuch`) VALUES ('" + bytes + "')", true, false},
      // A name is read in the client character set as well.
      {"INSERT INTO `m\xC3\xA9` VALUES (1,'a')", true, false},
      // Anything but literals may read differently (collations, case rules).
      {"INSERT INTO `m` VALUES (1,LOWER('A'))", false, false},
      {"INSERT INTO `m` VALUES (1,'a' = 'A')", false, false},
      {"INSERT INTO `m` VALUES (1,@v)", false, false},
      {"INSERT INTO `m` VALUES (1,DEFAULT)", false, false},
      {"INSERT INTO `m` VALUES (1,'a') ON DUPLICATE KEY UPDATE l='b'", false, false},
      {"INSERT INTO `m` VALUES (1,'a') -- note", false, false},
      {"INSERT INTO `m` VALUES ((1),'a')", false, false},
      {"INSERT INTO `m` SELECT * FROM n", false, false},
      {"INSERT INTO `m` VALUES (1,'never closed)", false, false},
      {"UPDATE m SET l = 'a'", false, false},
  };
  for (const RowsCase& c : cases) {
    EXPECT_EQ(loads_same_in_binary_session(c.statement, c.with_columns ? &cols : nullptr), c.same) << c.statement;
  }
}

TEST(ImportByteSession, LiteralEndsAsAByteAtATimeWalkFindsThem) {
  // Escapes, runs of backslashes, doubled quotes and bytes above 0x7f at
  // every offset of the wide steps and across them, in literals long and short.
  auto bytewise = [](const std::string& s, bool& high) {
    for (size_t j = 1; j < s.size(); ++j) {
      if (s[j] == '\\') {
        if (j + 1 < s.size() && static_cast<unsigned char>(s[j + 1]) >= 0x80) high = true;
        ++j;
      } else if (s[j] == s[0] && j + 1 < s.size() && s[j + 1] == s[0]) {
        ++j;
      } else if (s[j] == s[0]) {
        return j;
      } else if (static_cast<unsigned char>(s[j]) >= 0x80) {
        high = true;
      }
    }
    return s.size();
  };
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'b', '\\', '\'', '"', '\x80', '\xFF', ' '};
  for (int round = 0; round < 40000; ++round) {
    std::string s(1, round % 2 ? '\'' : '"');
    const size_t len = rng() % (round % 4 == 0 ? 400 : 70);
    for (size_t i = 0; i < len; ++i) {
      // Mostly plain bytes in every fifth round, so that the walk gets far.
      const size_t pick = round % 5 == 0 && rng() % 16 != 0 ? 0 : rng() % (round % 3 == 0 ? 8 : 5);
      if (alphabet[pick] == '\\' && rng() % 4 == 0) s.append(rng() % 5, '\\');  // a run of them
      s += alphabet[pick];
    }
    bool fast_high = false, slow_high = false;
    const size_t fast = quoted_literal_end(s.data(), 0, s.size(), &fast_high);
    const size_t slow = bytewise(s, slow_high);
    ASSERT_EQ(fast, slow) << s;
    if (fast < s.size()) {
      ASSERT_EQ(fast_high, slow_high) << s;
    }
  }
  // A run of backslashes, then a quote or two, at every place around the
  // steps' edges: whether the quote is escaped depends on bytes of the step before.
  for (size_t at = 0; at < 200; ++at) {
    for (size_t run = 0; run < 6; ++run) {
      for (const char* tail : {"'x'", "''x'", "\xFF'", "'"}) {
        std::string s = "'" + std::string(at, 'a') + std::string(run, '\\') + tail + std::string(150, 'c') + "'";
        bool fast_high = false, slow_high = false;
        const size_t fast = quoted_literal_end(s.data(), 0, s.size(), &fast_high);
        ASSERT_EQ(fast, bytewise(s, slow_high)) << at << " " << run << " " << tail;
        ASSERT_EQ(fast_high, slow_high) << at << " " << run << " " << tail;
      }
    }
  }
}

TEST(ImportByteSession, SessionsThatReadBytesAsTheCheckDoes) {
  EXPECT_TRUE(byte_safe_session("utf8mb4", "utf8mb4", "STRICT_TRANS_TABLES,NO_AUTO_VALUE_ON_ZERO"));
  EXPECT_TRUE(byte_safe_session("latin1", "latin1", ""));
  EXPECT_TRUE(byte_safe_session("binary", "binary", ""));
  // A second byte of sjis or gbk can be a backslash or a quote.
  EXPECT_FALSE(byte_safe_session("sjis", "sjis", ""));
  EXPECT_FALSE(byte_safe_session("gbk", "gbk", ""));
  // A literal converted to another connection character set keeps no bytes.
  EXPECT_FALSE(byte_safe_session("utf8mb4", "latin1", ""));
  EXPECT_FALSE(byte_safe_session("utf8mb4", "utf8mb4", "NO_BACKSLASH_ESCAPES"));
  EXPECT_FALSE(byte_safe_session("utf8mb4", "utf8mb4", "PIPES_AS_CONCAT,ANSI_QUOTES"));
}

}  // namespace
}  // namespace vdb
