/*
 * Tests for the hash function, the hash table and the doubly linked list beneath its buckets. The
 * hash is checked against fixed values and for its range. The table tests follow who owns a value:
 * text and bytes are copied in, pointers are handed back as given. The list tests check order and
 * links in memory, then the byte layout written to a stream and how loading handles a short or
 * empty one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/dlist.h"
#include "support/hash_table.h"

namespace {

// Reference values worked out by hand from the bucket formula.
struct HashCase {
  const char* key;
  uint32_t buckets;
  // The sum is reduced modulo buckets: for "A" and 7 buckets, 130 + 3 = 133 leaves 0.
  uint32_t expected;
};

class HashKey : public ::testing::TestWithParam<HashCase> {};

TEST_P(HashKey, Values) { EXPECT_EQ(hash_key(GetParam().key, GetParam().buckets), GetParam().expected); }

// "A" with n=1000: c=65, s=1, t=(1*65)<<1 + 1000/2 = 630.
// "AB" with n=1000: first 630; i=1,c=66: s=(67)&3=3, t=(2*66)<<3 + 1000/4 = 1056+250=1306;
// (630+1306)%1000=936.
// "\xff" with n=1000: c=-1 (0xffffffff), s=(0xffffffff+0)&3=3, t=(0xffffffff<<3) + 250 = 0xfffffff8+250
//   wraps to 242; h=242.
INSTANTIATE_TEST_SUITE_P(Cases, HashKey,
                         ::testing::Values(HashCase{"", 1000, 0}, HashCase{"A", 1000, 630},
                                           HashCase{"AB", 1000, 936}, HashCase{"\xff", 1000, 242},
                                           HashCase{"A", 7, (130 + 3) % 7}));

// Keys grow to 300 bytes from 0x80 to 0xFF, which are negative where char is signed; none is zero,
// so each step really lengthens the key. The sums may wrap, yet the result must stay a valid
// bucket index.
TEST(HashKey, AlwaysBelowBucketCount) {
  std::string key;
  for (int i = 0; i < 300; ++i) {
    key.push_back(static_cast<char>(0x80 + i % 128));
    EXPECT_LT(hash_key(key.c_str(), 1000), 1000u);
    EXPECT_LT(hash_key(key.c_str(), 3), 3u);
  }
  EXPECT_EQ(hash_key(nullptr, 1000), 0u);
}

TEST(HashTable, CreateRefusals) {
  // A non-null start value, never dereferenced, shows that a refused create clears the output.
  HASH_TABLE* table = reinterpret_cast<HASH_TABLE*>(1);
  EXPECT_EQ(hash_create(0, &table, HASH_VALUE_TEXT, 0), 0);
  EXPECT_EQ(table, nullptr);
  // Byte values need a size to copy, so 0 is refused; a text table ignores the size it is given,
  // and the 99 below is stored as 0.
  EXPECT_EQ(hash_create(10, &table, HASH_VALUE_BYTES, 0), 0);
  EXPECT_EQ(hash_create(10, nullptr, HASH_VALUE_TEXT, 0), 0);
  ASSERT_EQ(hash_create(10, &table, HASH_VALUE_TEXT, 99), 1);
  EXPECT_EQ(table->value_size, 0);
  hash_destroy(table);
  hash_destroy(nullptr);
}

TEST(HashTable, TextValuesReplaceAndRemove) {
  HASH_TABLE* table = nullptr;
  ASSERT_EQ(hash_create(3, &table, HASH_VALUE_TEXT, 0), 1);
  EXPECT_EQ(hash_insert(table, "k", "one"), 1);
  EXPECT_EQ(hash_insert(table, "k", "two"), 1);
  // Keys are case-sensitive: "K" is an entry of its own and outlives the removal of "k".
  EXPECT_EQ(hash_insert(table, "K", "upper"), 1);
  const char* same = "x";
  // One pointer serving as both key and value is refused.
  EXPECT_EQ(hash_insert(table, same, same), 0);
  void* value = nullptr;
  ASSERT_EQ(hash_lookup(table, "k", &value), 1);
  EXPECT_STREQ(static_cast<char*>(value), "two");
  DLIST* bucket = nullptr;
  DLIST_NODE* node = nullptr;
  ASSERT_EQ(hash_find(table, "k", &bucket, &node), 1);
  // Lookup alone would not reveal a stale duplicate behind the newer entry, so the bucket is
  // walked and its "k" entries counted.
  int entries_for_k = 0;
  for (DLIST_NODE* n = bucket->head; n != nullptr; n = n->next) {
    entries_for_k += std::strcmp(static_cast<HASH_ENTRY*>(n->data)->key, "k") == 0;
  }
  EXPECT_EQ(entries_for_k, 1);
  // Made non-null first, so the null afterwards must come from hash_remove: the table's own text
  // copy is not handed out.
  value = &value;
  EXPECT_EQ(hash_remove(table, "k", &value), 1);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(hash_remove(table, "k", nullptr), 0);
  EXPECT_EQ(hash_lookup(table, "k", &value), 0);
  ASSERT_EQ(hash_lookup(table, "K", &value), 1);
  hash_destroy(table);
}

TEST(HashTable, PointerAndByteValues) {
  HASH_TABLE* pointers = nullptr;
  ASSERT_EQ(hash_create(5, &pointers, HASH_VALUE_POINTER, 0), 1);
  int target = 7;
  ASSERT_EQ(hash_insert(pointers, "p", &target), 1);
  void* out = nullptr;
  ASSERT_EQ(hash_lookup(pointers, "p", &out), 1);
  EXPECT_EQ(out, &target);
  // Unlike a text value, a stored pointer comes back on removal, since the caller still owns what
  // it points to.
  ASSERT_EQ(hash_remove(pointers, "p", &out), 1);
  EXPECT_EQ(out, &target);
  hash_destroy(pointers);

  HASH_TABLE* bytes = nullptr;
  ASSERT_EQ(hash_create(5, &bytes, HASH_VALUE_BYTES, sizeof(int)), 1);
  ASSERT_EQ(hash_insert(bytes, "b", &target), 1);
  // Changing the source after the insert tells a copy from a reference: the table must still hold
  // 7.
  target = 9;
  ASSERT_EQ(hash_lookup(bytes, "b", &out), 1);
  EXPECT_NE(out, &target);
  EXPECT_EQ(*static_cast<int*>(out), 7);
  hash_destroy(bytes);

  // Only text and byte copies belong to the table; a table of another type frees no value.
  HASH_TABLE* other = nullptr;
  ASSERT_EQ(hash_create(5, &other, 4, 0), 1);
  ASSERT_EQ(hash_insert(other, "o", &target), 1);
  // Replacing, removing and destroying must all leave target alone; it is a local variable, and
  // freeing it would be invalid.
  ASSERT_EQ(hash_insert(other, "o", &target), 1);
  ASSERT_EQ(hash_insert(other, "q", &target), 1);
  EXPECT_EQ(hash_remove(other, "q", nullptr), 1);
  hash_destroy(other);
}

// Joins the one-character elements from head to tail and again from tail to head, so a wrong prev
// link shows even when the next links are right; count must match too.
std::string contents(const DLIST& list) {
  std::string s;
  for (DLIST_NODE* n = list.head; n != nullptr; n = n->next) s += *static_cast<char*>(n->data);
  std::string back;
  for (DLIST_NODE* n = list.tail; n != nullptr; n = n->prev)
    back.insert(back.begin(), *static_cast<char*>(n->data));
  EXPECT_EQ(s, back) << "links disagree";
  EXPECT_EQ(static_cast<std::size_t>(list.count), s.size());
  return s;
}

TEST(DList, InsertPopRemoveFind) {
  DLIST list;
  list_init(&list, 1);
  const char a = 'a', b = 'b', c = 'c', d = 'd';
  list_push_back(&list, &b);
  list_push_front(&list, &a);
  // A null position appends at the tail: "ab" becomes "abc", and d then goes in before c.
  DLIST_NODE* nc = list_insert_after(&list, nullptr, &c);
  list_insert_before(&list, nc, &d);
  EXPECT_EQ(contents(list), "abdc");
  // Positions count from 0, so 4 is just past the end of four elements.
  EXPECT_EQ(list_nth(&list, 4), nullptr);
  EXPECT_EQ(*static_cast<char*>(list_nth(&list, 2)->data), 'd');
  EXPECT_EQ(list_find(&list, &d, 1, nullptr), list_nth(&list, 2));
  // The search runs forward from the given node, so starting at b it does not find the a ahead of
  // it.
  EXPECT_EQ(list_find(&list, &a, 1, list_nth(&list, 1)), nullptr);
  // Zero means a match, as with a comparison function.
  auto is_b = [](void*, void* data) { return *static_cast<char*>(data) == 'b' ? 0 : 1; };
  EXPECT_EQ(list_find_if(&list, nullptr, is_b, nullptr), list_nth(&list, 1));
  char out = 0;
  list_pop_front(&list, &out);
  EXPECT_EQ(out, 'a');
  list_pop_back(&list, &out);
  EXPECT_EQ(out, 'c');
  // The pops have left "bd", so removing the head leaves "d".
  list_remove(&list, list_head(&list));
  EXPECT_EQ(contents(list), "d");
  list_reset(&list);
  EXPECT_EQ(list_element_size(&list), 0);
  EXPECT_TRUE(list_is_empty(&list));
}

// Gives each test a temporary binary stream of its own, which vanishes when closed.
class DListStream : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_ = std::tmpfile();
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override { std::fclose(stream_); }
  FILE* stream_ = nullptr;
};

// Pins the layout byte by byte: a four-byte element size, a two-byte count, both low byte first,
// then the elements. Here that is 4 + 2 + 2 * 2 = 10 bytes.
TEST_F(DListStream, SaveLoadRoundTripAndLayout) {
  DLIST list;
  list_init(&list, 2);
  const char items[][2] = {{'x', 'y'}, {'z', 'w'}};
  for (const auto& item : items) list_push_back(&list, item);
  ASSERT_EQ(list_save(&list, stream_), 1);
  list_reset(&list);
  // A stream open for both writing and reading needs a reposition between the two, and the read
  // must begin at the first byte.
  std::rewind(stream_);
  unsigned char raw[10];
  ASSERT_EQ(std::fread(raw, 1, sizeof raw, stream_), sizeof raw);
  const unsigned char expected[10] = {2, 0, 0, 0, 2, 0, 'x', 'y', 'z', 'w'};
  EXPECT_EQ(std::memcmp(raw, expected, sizeof raw), 0);
  std::rewind(stream_);
  ASSERT_EQ(list_load(stream_, &list), 1);
  EXPECT_EQ(list.count, 2);
  char item[2];
  list_back(&list, item);
  EXPECT_EQ(item[0], 'z');
  list_reset(&list);
}

TEST_F(DListStream, LoadShortStreamClears) {
  // The header promises three one-byte elements but only two follow; the load must fail and keep
  // neither.
  const unsigned char data[] = {1, 0, 0, 0, 3, 0, 'a', 'b'};
  std::fwrite(data, 1, sizeof data, stream_);
  std::rewind(stream_);
  DLIST list{};
  EXPECT_EQ(list_load(stream_, &list), 0);
  EXPECT_TRUE(list_is_empty(&list));
  list_reset(&list);
}

TEST_F(DListStream, LoadEmptyListKeepsElementSize) {
  // Element size 4 and count 0: a complete stream, so the load succeeds and still takes over the
  // size.
  const unsigned char data[] = {4, 0, 0, 0, 0, 0};
  std::fwrite(data, 1, sizeof data, stream_);
  std::rewind(stream_);
  DLIST list{};
  EXPECT_EQ(list_load(stream_, &list), 1);
  EXPECT_EQ(list_element_size(&list), 4);
  EXPECT_TRUE(list_is_empty(&list));
}

}  // namespace
