#!/usr/bin/env python3
"""The demo's badge: badge.py OUT.jpg writes a 48 x 48 JPEG (a disc in
blue and gold on dark grey) that the demo adds as a sprite at run time."""
import sys

import numpy as np
from PIL import Image

y, x = np.mgrid[0:48, 0:48]
r = np.hypot(x - 23.5, y - 23.5)
rgb = np.zeros((48, 48, 3), np.uint8)
rgb[:] = (40, 40, 48)
rgb[r < 22] = (230, 180, 40)
rgb[r < 17] = (30, 80, 200)
Image.fromarray(rgb).save(sys.argv[1], "JPEG", quality=90)
