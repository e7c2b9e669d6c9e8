"""Reference pictures for skeleton regions drawn at scale 1.

  region_model.py page OUT W H
      writes a W x H page whose every pixel has its own colour
  region_model.py check PAGE SHOT X,Y,PX,PY,W,H,ROT ...
      the capture SHOT must show, for each region, the crop of PAGE at
      (PX, PY) of the region's stored size, turned upright when ROT is 1
      (stored turned a quarter counter-clockwise), with its top-left corner at
      (X, Y); every other pixel black. Prints "ok N" for N regions, else the
      first pixel that differs.
"""
import sys

from PIL import Image


def page(out, w, h):
    image = Image.new("RGBA", (w, h))
    image.putdata([((x * 8 + 3) & 255, (y * 16 + 5) & 255, (x * 3 + y * 7 + 11) & 255, 255)
                   for y in range(h) for x in range(w)])
    image.save(out)


def check(page_path, shot_path, regions):
    source = Image.open(page_path).convert("RGBA")
    shot = Image.open(shot_path).convert("RGBA")
    model = Image.new("RGBA", shot.size, (0, 0, 0, 255))
    for x, y, px, py, w, h, rot in regions:
        stored = (h, w) if rot else (w, h)
        crop = source.crop((px, py, px + stored[0], py + stored[1]))
        if rot:
            crop = crop.transpose(Image.Transpose.ROTATE_270)
        model.paste(crop, (x, y))
    got, want = shot.load(), model.load()
    for j in range(shot.size[1]):
        for i in range(shot.size[0]):
            if got[i, j][:3] != want[i, j][:3]:
                print(f"({i}, {j}): drawn {got[i, j]}, model {want[i, j]}")
                return 1
    print(f"ok {len(regions)}")
    return 0


def main():
    if sys.argv[1] == "page":
        page(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return 0
    regions = [tuple(int(v) for v in spec.split(",")) for spec in sys.argv[4:]]
    return check(sys.argv[2], sys.argv[3], regions)


if __name__ == "__main__":
    sys.exit(main())
