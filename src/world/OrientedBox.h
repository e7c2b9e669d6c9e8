// An instance's rotated, scaled box: four corners in the order top-left,
// top-right, bottom-right, bottom-left (as the box sits before rotation).
// CInstance::ComputeOrientedBox fills it; the collision tests separate two
// shapes along the box's own edge directions.
#pragma once

struct OrientedBox {
    float x[4] = {0, 0, 0, 0};
    float y[4] = {0, 0, 0, 0};

    bool Overlaps(const OrientedBox& other) const;
    bool ContainsPoint(float px, float py) const;
    bool OverlapsEllipse(float cx, float cy, float xRadius, float yRadius) const;
    bool OverlapsSegment(float x1, float y1, float x2, float y2) const;
};
