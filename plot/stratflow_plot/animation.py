"""The records as an animated GIF: each frame one record's picture, at a size a page shows whole."""
from PIL import Image
from matplotlib.backends.backend_agg import FigureCanvasAgg
import numpy as np

from . import colours, outputs, snapshot

PIXELS = 512  # the field's longer side in a frame
FRAME_MS = 400


def palette():
    """One palette for every frame, so that colours do not flicker between them: the
    colour map, greys for the text and frame (white exactly), and the colour of
    non-finite values. 256 colours by 3, 0..255."""
    rgb = [colours.CMAP(s)[:3] for s in np.linspace(0, 1, 206)]
    rgb += [(g, g, g) for g in np.linspace(0, 1, 49)]
    rgb.append(colours.CMAP(np.ma.masked_invalid([np.nan]))[0][:3])
    return np.round(np.array(rgb) * 255).astype(np.int32)


def indexed(rgb, colours_):
    """An RGB picture (h, w, 3) as a palette picture: each pixel the nearest palette
    colour. A picture holds few distinct colours, so only those are searched."""
    packed = (rgb[..., 0].astype(np.int32) << 16) | (rgb[..., 1].astype(np.int32) << 8) | rgb[..., 2]
    distinct, inverse = np.unique(packed.ravel(), return_inverse=True)
    wanted = np.stack([distinct >> 16, (distinct >> 8) & 255, distinct & 255], axis=1)
    nearest = np.argmin(((wanted[:, None, :] - colours_[None, :, :]) ** 2).sum(axis=2), axis=1)
    image = Image.fromarray(nearest[inverse].reshape(packed.shape).astype(np.uint8), mode="P")
    image.putpalette(colours_.astype(np.uint8).ravel().tolist())
    return image


def frames(ds, limit):
    """The frames, one per record, as palette pictures."""
    shared = palette()
    result = []
    for q in range(ds.sizes["t"]):
        canvas = FigureCanvasAgg(snapshot.record_figure(ds, q, limit, PIXELS))
        canvas.draw()
        rgb = np.asarray(canvas.buffer_rgba())[..., :3]
        result.append(indexed(rgb, shared))
    return result


def write_animation(ds, limit, path):
    images = frames(ds, limit)
    with outputs.replacing(path) as temp:
        images[0].save(temp, format="GIF", save_all=True, append_images=images[1:],
                       duration=FRAME_MS, loop=0)
