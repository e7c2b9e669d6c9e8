// The byte streams of rollback states: a growing little-endian writer with
// no padding, and a bounded reader over bytes that come from elsewhere.
// A read past the end gives zeros, marks the reader failed and raises
// "Invalid RValue in deserialisation." once; callers test failed() before
// they act on what they read.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class StateBytes {
public:
    StateBytes() = default;
    ~StateBytes() { std::free(m_data); }
    StateBytes(const StateBytes&) = delete;
    StateBytes& operator=(const StateBytes&) = delete;

    void U8(uint8_t v) { Put(&v, 1); }
    void S16(int16_t v) { Put(&v, 2); }
    void U32(uint32_t v) { Put(&v, 4); }
    void S32(int32_t v) { Put(&v, 4); }
    void F32(float v) { Put(&v, 4); }
    void F64(double v) { Put(&v, 8); }
    void U64(uint64_t v) { Put(&v, 8); }
    // The UTF-8 bytes and a NUL.
    void String(const char* text)
    {
        if (!text) text = "";
        Put(text, std::strlen(text) + 1);
    }
    void PatchS32(size_t at, int32_t v) { std::memcpy(m_data + at, &v, 4); }
    size_t Size() const { return m_size; }
    const uint8_t* Data() const { return m_data; }
    std::vector<uint8_t> Copy() const { return std::vector<uint8_t>(m_data, m_data + m_size); }
    // Empties the stream and keeps its memory for the next state.
    void Clear() { m_size = 0; }

private:
    void Put(const void* p, size_t n)
    {
        if (m_capacity - m_size < n && !Grow(n)) return;
        std::memcpy(m_data + m_size, p, n);
        m_size += n;
    }
    // Doubles the block (plain realloc: the bytes are written before they
    // are read, so nothing is cleared); raises the allocation failure and
    // drops the write when memory runs out.
    bool Grow(size_t n);

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

class StateReader {
public:
    StateReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    uint8_t U8() { return Get<uint8_t>(); }
    int16_t S16() { return Get<int16_t>(); }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    float F32() { return Get<float>(); }
    double F64() { return Get<double>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    // The text up to its NUL; "" (and failed) when no NUL comes before the end.
    const char* String();
    bool failed() const { return m_failed; }
    size_t Position() const { return m_position; }
    size_t Left() const { return m_size - m_position; }
    // Marks the reader failed and raises the reader's message once.
    void Fail();

private:
    template <class T>
    T Get()
    {
        T v{};
        if (m_size - m_position < sizeof(T)) {
            Fail();
            return v;
        }
        std::memcpy(&v, m_data + m_position, sizeof(T));
        m_position += sizeof(T);
        return v;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_failed = false;
};
