#pragma once
// A string-keyed hash table whose buckets are DLISTs of HASH_ENTRY elements. Keys compare
// exactly and case-sensitively and occur at most once.
#include <cstdint>

#include "support/dlist.h"

enum {
  HASH_VALUE_POINTER = 1,  // the caller's pointer itself, not freed
  HASH_VALUE_TEXT = 2,     // a heap copy of a NUL-terminated text
  HASH_VALUE_BYTES = 3,    // a heap copy of value-size bytes
};

struct HASH_ENTRY {
  char* key;
  void* value;
};

struct HASH_TABLE {
  DLIST* buckets;
  int bucket_count;
  int value_type;
  int value_size;  // used only by HASH_VALUE_BYTES
};

int hash_create(int bucket_count, HASH_TABLE** out_table, int value_type, int value_size);
void hash_destroy(HASH_TABLE* table);
uint32_t hash_key(const char* key, uint32_t bucket_count);
int hash_insert(HASH_TABLE* table, const char* key, const void* value);
// For pointer tables `out_value` (when given) receives the stored pointer, otherwise NULL.
int hash_remove(HASH_TABLE* table, const char* key, void** out_value);
int hash_find(HASH_TABLE* table, const char* key, DLIST** out_bucket, DLIST_NODE** out_node);
// The entry's value field: the caller's pointer (type 1) or the address of the stored copy.
int hash_lookup(HASH_TABLE* table, const char* key, void** out_value);
