// The strict and lenient cell reads against what the real server sends.
#include <gtest/gtest.h>

#include "db/catalog_reads.h"
#include "test_support.h"

namespace vdb {
namespace {

// One row holds a cell of each kind the reads have to tell apart, so a single fetch checks four
// read functions against the server's own column metadata.
TEST(CatalogReads, StrictAndLenientReadsByColumnKind) {
  Result<Pool> pool = Pool::create(test::test_server());
  ASSERT_TRUE(pool.ok()) << pool.error();
  // X'61C3' is the letter a followed by a lead byte with no continuation byte, so it is not valid
  // UTF-8. The bound parameter carries a quote and backticks to show that a bound value comes back
  // unchanged.
  Result<CatalogRows> rows = fetch_one(*pool,
                                       "SELECT _utf8mb4'h\xC3\xA9' AS txt, CAST('abc' AS BINARY) AS bin_ok, "
                                       "X'61C3' AS bin_bad, 42 AS num, -7 AS neg, CAST(5 AS UNSIGNED) AS uns, "
                                       "NULL AS nul, CAST(NULL AS CHAR) AS null_txt, '' AS empty, "
                                       "REPEAT('x', 1000) AS long_txt, ? AS bound",
                                       {"it's `bound`"});
  ASSERT_TRUE(rows.ok()) << rows.error();
  struct Case {
    const char* column;
    std::optional<std::string> strict;
    std::string lenient;
    std::optional<std::string> optional;
    std::optional<int64_t> signed_int;
  };
  // The strict read takes text columns and refuses binary ones even when their bytes are plain
  // ASCII, as with bin_ok. The lenient read takes both and puts U+FFFD where bytes do not decode,
  // so 61 C3 becomes a plus EF BF BD. Where the lenient read has to answer an empty text, the
  // optional read separates a real empty text from NULL, a number or an unknown column.
  const std::vector<Case> cases = {
      {"txt", "h\xC3\xA9", "h\xC3\xA9", "h\xC3\xA9", std::nullopt},
      {"bin_ok", std::nullopt, "abc", "abc", std::nullopt},
      {"bin_bad", std::nullopt, "a\xEF\xBF\xBD", "a\xEF\xBF\xBD", std::nullopt},
      {"num", std::nullopt, "", std::nullopt, 42},
      {"neg", std::nullopt, "", std::nullopt, -7},
      {"uns", std::nullopt, "", std::nullopt, std::nullopt},  // not a signed column
      {"nul", std::nullopt, "", std::nullopt, std::nullopt},
      {"null_txt", std::nullopt, "", std::nullopt, std::nullopt},
      {"empty", "", "", "", std::nullopt},
      {"long_txt", std::string(1000, 'x'), std::string(1000, 'x'), std::string(1000, 'x'), std::nullopt},
      {"bound", "it's `bound`", "it's `bound`", "it's `bound`", std::nullopt},
      {"no_such_column", std::nullopt, "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strict_text_by_name(*rows, 0, c.column), c.strict) << c.column;
    EXPECT_EQ(cell_text_by_name(*rows, 0, c.column), c.lenient) << c.column;
    EXPECT_EQ(cell_optional_text_by_name(*rows, 0, c.column), c.optional) << c.column;
    EXPECT_EQ(signed_i64_by_name(*rows, 0, c.column), c.signed_int) << c.column;
  }
  // The unsigned 5 that signed_i64_by_name turned down is readable here, because this read takes
  // either signedness.
  EXPECT_EQ(any_int_at(*rows, 0, rows->column_index("uns")), 5);
  // An index past the last column answers the empty text instead of reading out of range.
  EXPECT_EQ(cell_text_at(*rows, 0, 99), "");
  pool->close();
}

TEST(CatalogReads, CollectorsSkipWhatTheyCannotRead) {
  Result<Pool> pool = Pool::create(test::test_server());
  ASSERT_TRUE(pool.ok()) << pool.error();
  // The four rows are (a, x), (NULL, y), (empty, z) and (b, NULL), so each collector meets a NULL
  // and an empty text in the key column.
  Result<CatalogRows> rows = fetch_all(*pool,
                                       "SELECT 'a' AS k, 'x' AS v UNION ALL SELECT NULL, 'y' UNION ALL "
                                       "SELECT '', 'z' UNION ALL SELECT 'b', NULL");
  ASSERT_TRUE(rows.ok()) << rows.error();
  // A NULL is skipped but an empty text is a value and stays.
  EXPECT_EQ(collect_first_column_strings(*rows), (std::vector<std::string>{"a", "", "b"}));
  // Pairs are stricter about the key: both the NULL and the empty one drop their row. A NULL value
  // keeps its row and reads as empty, which gives (b, empty).
  EXPECT_EQ(collect_text_pairs(*rows),
            (std::vector<std::pair<std::string, std::string>>{{"a", "x"}, {"b", ""}}));
  // A query that succeeds with no rows is still an error for fetch_one, with a fixed text of its
  // own.
  Result<CatalogRows> none = fetch_one(*pool, "SELECT 1 FROM DUAL WHERE 1 = 0");
  EXPECT_EQ(none.ok() ? "ok" : none.error(), kNoRowsText);
  Result<CatalogRows> bad = fetch_all(*pool, "SELECT * FROM cat_no_db.cat_no_table");
  EXPECT_EQ(bad.ok() ? "ok" : bad.error(),
            "error returned from database: 1146 (42S02): Table 'cat_no_db.cat_no_table' doesn't exist");
  pool->close();
}

// libmariadb leaves the statement's error at 0 when a fetch fails part-way
// (an error packet in place of a row, a killed query, a lost link); the reads
// once answered "error returned from database: 0 (00000): ".
TEST(CatalogReads, AFetchThatFailsPartWayAnswersTheRealError) {
  // With a single connection the read after the failure has to reuse the one that failed, so
  // leftovers of the broken result would show there.
  PoolOptions one;
  one.max_connections = 1;
  Pool pool = test::open_test_pool(one);
  // The inner subquery yields two rows where one is allowed, but it is evaluated just for seq = 3.
  // Rows with seq 1 and 2 are good, so the error can arise after execution has begun.
  const std::string failing_late =
      "SELECT IF(s.seq = 3, (SELECT 1 UNION SELECT 2), s.seq) AS n "
      "FROM information_schema.CHARACTER_SETS, (SELECT 1 AS seq UNION SELECT 2 UNION SELECT 3) s";
  for (Prepare prepare : {Prepare::kCached, Prepare::kFresh}) {
    Result<CatalogRows> rows = fetch_all(pool, failing_late, {}, prepare);
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error(), "error returned from database: 1242 (21000): Subquery returns more than 1 row");
    // The connection is still fit for the next read.
    Result<CatalogRows> next = fetch_one(pool, "SELECT 7 AS n");
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(any_int_at(*next, 0, 0), 7);
  }
  pool.close();
}

}  // namespace
}  // namespace vdb
