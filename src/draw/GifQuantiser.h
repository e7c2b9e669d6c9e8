// The learned palette of GIF frames: a Kohonen self-organising map of 256
// neurons over colour space (three of them fixed: black, white and the
// first sampled colour), trained on a sample of the frame, then sorted by
// green for a fast nearest-colour search.
#pragma once

#include <cstdint>

class GifQuantiser {
public:
    // pixels: count RGBA pixels (alpha ignored); count must be at least 503.
    GifQuantiser(const uint8_t* pixels, int32_t count);

    // Trains the map, then builds the sorted colour map and its green index.
    void Run();
    // The frame's palette: (red, green, blue) of each sorted position.
    void Palette(uint8_t out[256][3]) const;
    // The sorted position nearest to the colour.
    int32_t Map(int32_t red, int32_t green, int32_t blue) const;

private:
    static constexpr int32_t kSize = 256;
    static constexpr int32_t kSpecials = 3;

    void Learn();
    // The winner by biased distance; updates frequencies and biases.
    int32_t Contest(double b, double g, double r);
    void Move(int32_t i, double factor, double b, double g, double r);
    void MoveNeighbours(int32_t winner, int32_t rad, int32_t alpha, double b, double g, double r);
    int32_t Special(double b, double g, double r) const;
    void BuildColourMap();
    void BuildGreenIndex();

    const uint8_t* m_pixels;
    int32_t m_count;
    double m_network[kSize][3];  // blue, green, red
    double m_bias[kSize];
    double m_freq[kSize];
    int32_t m_map[kSize][4];  // blue, green, red, neuron
    int32_t m_greenIndex[kSize];
};
