// SPDX-License-Identifier: MIT
// What the compiler and the library expect of a C runtime in the
// WebAssembly module: the memory functions and an allocator for the host's
// buffers and the bulk interface's working memory.
//
// The allocator hands out memory from the top of the heap and takes it all
// back when the last block is freed.  The host frees its buffers when a call
// ends and the library frees its working memory before it returns, so every
// call starts from an empty heap: the module's memory stays at the largest
// one call needed, however many calls there are.
#include <cstddef>
#include <cstdint>
#include <new>

extern "C" unsigned char __heap_base;

namespace {

constexpr std::size_t kPage = 65536;
constexpr std::size_t kAlign = 16;

std::uintptr_t next = 0;  // 0 until the first allocation
std::size_t live = 0;

std::uintptr_t heapStart() {
    return (reinterpret_cast<std::uintptr_t>(&__heap_base) + kAlign - 1) & ~(kAlign - 1);
}

// Makes the memory reach `end`; false when it cannot grow that far.
bool reach(std::uintptr_t end) {
    const std::size_t have = __builtin_wasm_memory_size(0) * kPage;
    if (end <= have) return true;
    const std::size_t pages = (end - have + kPage - 1) / kPage;
    return __builtin_wasm_memory_grow(0, pages) != static_cast<std::size_t>(-1);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    if (live == 0) next = heapStart();
    const std::uintptr_t start = next;
    const std::size_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
    // Past the 32-bit address space: no memory to be had.
    if (rounded < size || rounded > UINTPTR_MAX - start) return nullptr;
    if (!reach(start + rounded)) return nullptr;
    next = start + (rounded == 0 ? kAlign : rounded);
    ++live;
    return reinterpret_cast<void*>(start);
}

void free(void* p) {
    if (p != nullptr && live != 0) --live;
}

void* calloc(std::size_t n, std::size_t size) {
    if (size != 0 && n > SIZE_MAX / size) return nullptr;
    void* p = malloc(n * size);
    if (p != nullptr) __builtin_memset(p, 0, n * size);
    return p;
}

// The memory functions, as WebAssembly's bulk memory instructions (built
// with -mbulk-memory, these builtins are instructions, never calls).
void* memcpy(void* dest, const void* src, std::size_t n) {
    __builtin_memcpy(dest, src, n);
    return dest;
}

void* memmove(void* dest, const void* src, std::size_t n) {
    __builtin_memmove(dest, src, n);
    return dest;
}

void* memset(void* dest, int c, std::size_t n) {
    __builtin_memset(dest, c, n);
    return dest;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

}  // extern "C"

// Only the nothrow forms: the module is built without exceptions.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return malloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return malloc(size);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
