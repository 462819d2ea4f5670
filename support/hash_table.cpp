/*
 * Maps text keys to values that are stored as given or copied, according to the table's value
 * type. A key is hashed to a bucket, and hash_find walks that bucket's list; lookup and removal
 * build on it, and insertion first removes an entry with the same key. Keys are copied on
 * insertion, and free_entry releases an entry's copies on removal, failure or destruction. A
 * bucket's list is set up at its first insertion, so the other methods have to accept one that is
 * still zeroed.
 */
#include "support/hash_table.h"

#include <cstdlib>
#include <cstring>

namespace {

void free_entry(const HASH_TABLE* table, HASH_ENTRY* entry) {
  std::free(entry->key);
  // Only the copies are the table's own; any other type holds the caller's pointer.
  if (table->value_type == HASH_VALUE_TEXT || table->value_type == HASH_VALUE_BYTES) std::free(entry->value);
}

// Builds the stored form of a value; NULL when its copy cannot be made.
void* stored_value(const HASH_TABLE* table, const void* value) {
  switch (table->value_type) {
    case HASH_VALUE_TEXT:
      return strdup(static_cast<const char*>(value));
    case HASH_VALUE_BYTES: {
      void* copy = std::malloc(static_cast<std::size_t>(table->value_size));
      if (copy != nullptr) std::memcpy(copy, value, static_cast<std::size_t>(table->value_size));
      return copy;
    }
    default:
      return const_cast<void*>(value);
  }
}

}  // namespace

int hash_create(int bucket_count, HASH_TABLE** out_table, int value_type, int value_size) {
  if (out_table == nullptr) return 0;
  *out_table = nullptr;
  if (bucket_count <= 0 || (value_type == HASH_VALUE_BYTES && value_size <= 0)) return 0;
  auto* table = static_cast<HASH_TABLE*>(std::calloc(1, sizeof(HASH_TABLE)));
  if (table == nullptr) return 0;
  // calloc leaves element_size at 0, the mark of a bucket not yet set up.
  table->buckets = static_cast<DLIST*>(std::calloc(static_cast<std::size_t>(bucket_count), sizeof(DLIST)));
  if (table->buckets == nullptr) {
    std::free(table);
    return 0;
  }
  table->bucket_count = bucket_count;
  table->value_type = value_type;
  table->value_size = value_type == HASH_VALUE_BYTES ? value_size : 0;
  *out_table = table;
  return 1;
}

void hash_destroy(HASH_TABLE* table) {
  if (table == nullptr) return;
  for (int i = 0; i < table->bucket_count; ++i) {
    DLIST* bucket = &table->buckets[i];
    if (bucket->element_size == 0) continue;
    HASH_ENTRY entry;
    for (DLIST_NODE* node = bucket->head; node != nullptr;) {
      // The entry is copied out and the step taken before its key and value are freed; the nodes
      // themselves are left to list_reset.
      node = list_next(bucket, node, &entry);
      free_entry(table, &entry);
    }
    list_reset(bucket);
  }
  std::free(table->buckets);
  std::free(table);
}

// Folds the characters into a running value below bucket_count, weighting each by its position.
// For "ab" and 10 buckets: 'a' (97) has s = 1 and t = 194 + 5, so h = 9; 'b' (98) has s = 3 and t
// = 1568 + 2, so h = 1579 % 10 = 9.
uint32_t hash_key(const char* key, uint32_t bucket_count) {
  if (key == nullptr || bucket_count == 0) return 0;
  uint32_t h = 0;
  for (uint32_t i = 0; key[i] != '\0'; ++i) {
    // Sign extension is spelled out so that bytes above 127 hash alike whether plain char is
    // signed or not.
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key[i])));
    const uint32_t s = (c + i) & 3u;
    const uint32_t t = (((i + 1) * c) << s) + bucket_count / (s + 1);
    h = (h + t) % bucket_count;
  }
  return h;
}

int hash_find(HASH_TABLE* table, const char* key, DLIST** out_bucket, DLIST_NODE** out_node) {
  if (out_bucket != nullptr) *out_bucket = nullptr;
  if (out_node != nullptr) *out_node = nullptr;
  if (table == nullptr || key == nullptr) return 0;
  DLIST* bucket = &table->buckets[hash_key(key, static_cast<uint32_t>(table->bucket_count))];
  if (bucket->element_size != static_cast<int32_t>(sizeof(HASH_ENTRY))) return 0;
  for (DLIST_NODE* node = bucket->head; node != nullptr; node = node->next) {
    if (std::strcmp(static_cast<HASH_ENTRY*>(node->data)->key, key) == 0) {
      if (out_bucket != nullptr) *out_bucket = bucket;
      if (out_node != nullptr) *out_node = node;
      return 1;
    }
  }
  return 0;
}

int hash_insert(HASH_TABLE* table, const char* key, const void* value) {
  if (table == nullptr || key == nullptr || value == nullptr || static_cast<const void*>(key) == value)
    return 0;
  DLIST* bucket = &table->buckets[hash_key(key, static_cast<uint32_t>(table->bucket_count))];
  if (bucket->element_size == 0) list_init(bucket, sizeof(HASH_ENTRY));
  if (bucket->element_size != static_cast<int32_t>(sizeof(HASH_ENTRY))) return 0;
  // The old entry goes first, so a copy that fails afterwards leaves the key absent. key and value
  // must not point into that entry's copies, which are freed here.
  hash_remove(table, key, nullptr);
  HASH_ENTRY entry{strdup(key), nullptr};
  if (entry.key == nullptr) return 0;
  entry.value = stored_value(table, value);
  if (entry.value == nullptr || list_push_back(bucket, &entry) == nullptr) {
    free_entry(table, &entry);
    return 0;
  }
  return 1;
}

int hash_remove(HASH_TABLE* table, const char* key, void** out_value) {
  if (out_value != nullptr) *out_value = nullptr;
  DLIST* bucket = nullptr;
  DLIST_NODE* node = nullptr;
  if (hash_find(table, key, &bucket, &node) == 0) return 0;
  HASH_ENTRY entry;
  list_get(bucket, node, &entry);
  // Text and byte copies are freed on the next line, so just a caller's own pointer can be handed
  // out.
  if (out_value != nullptr && table->value_type == HASH_VALUE_POINTER) *out_value = entry.value;
  free_entry(table, &entry);
  list_remove(bucket, node);
  return 1;
}

int hash_lookup(HASH_TABLE* table, const char* key, void** out_value) {
  DLIST_NODE* node = nullptr;
  if (out_value != nullptr) *out_value = nullptr;
  if (hash_find(table, key, nullptr, &node) == 0) return 0;
  // The table keeps ownership: the address of a copy holds until the key is removed or replaced or
  // the table is destroyed.
  if (out_value != nullptr) *out_value = static_cast<HASH_ENTRY*>(node->data)->value;
  return 1;
}
