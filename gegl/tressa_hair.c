/* tressa:hair, the effect as a GEGL operation. Its properties are made from the parameter table
 * (tressa_hair_properties.h, generated); its aux pad is the Map Layer. The layer is rendered
 * whole in one call: hairs reach beyond their roots, so no tile can be rendered on its own. */
#ifdef GEGL_PROPERTIES

#include "tressa_hair_properties.h"

#else

#define GEGL_OP_COMPOSER
#define GEGL_OP_NAME     tressa_hair
/* gegl-op.h includes the file named here again, with GEGL_PROPERTIES defined, to expand the
   property list. That is how the branch at the top is reached, so the name must follow this file
   if it is renamed. */
#define GEGL_OP_C_SOURCE tressa_hair.c
/* The choices' names pass through gettext; there are no translations, so they stay as they are. */
#define GETTEXT_PACKAGE  "tressa"

#include <glib/gi18n-lib.h>

#include "gegl-op.h"

#include <string.h>

#include "hair_render.h"

/* A null colour gives black, because the four bytes start as zero. The babl format writes four
   bytes per pixel, so the colour is read into a local array first; `rgb` has room for three, and
   the alpha is dropped. */
static void
tressa_hair_color_bytes (GeglColor *color, unsigned char rgb[3])
{
  guint8 rgba[4] = { 0, 0, 0, 0 };

  if (color)
    gegl_color_get_pixel (color, babl_format ("R'G'B'A u8"), rgba);
  memcpy (rgb, rgba, 3);
}

#include "tressa_hair_collect.h"

/* A pad's channel values as stored: 8 bits when its source has 8, else 16. The render follows the
 * input's precision; a map layer of the other precision is converted by the tool's rules. */
static const Babl *
stored_format (GeglOperation *operation,
               const char    *pad)
{
  const Babl *source = gegl_operation_get_source_format (operation, pad);
  const Babl *space  = gegl_operation_get_source_space (operation, pad);
  const char *name   = "R'G'B'A u16";

  /* Babl keeps one object per type, so comparing pointers is enough. Only the first component is
     looked at. A pad with no source falls through to 16 bits, as do float sources. */
  if (source && babl_format_get_type (source, 0) == babl_type ("u8"))
    name = "R'G'B'A u8";
  /* The format carries the source's own colour space, so that fetching the pixels does not convert
     them from one space to another. */
  return babl_format_with_space (name, space);
}

static GeglRectangle whole_input (GeglOperation *operation);

static void
prepare (GeglOperation *operation)
{
  const Babl *format = stored_format (operation, "input");
  GeglRectangle *input = gegl_operation_source_get_bounding_box (operation, "input");
  GeglRectangle  box   = whole_input (operation);

  /* An empty result is never processed, so the refusal is said here. */
  if (input && gegl_rectangle_is_infinite_plane (input) && (box.width <= 0 || box.height <= 0))
    g_warning ("tressa:hair: the input has no bounds (as gegl:color) and no bounded aux to crop it to; "
               "nothing is rendered (crop the input first)");

  gegl_operation_set_format (operation, "input", format);
  gegl_operation_set_format (operation, "output", format);
  gegl_operation_set_format (operation, "aux",
                             gegl_operation_get_source_format (operation, "aux")
                               ? stored_format (operation, "aux") : format);
}

/* A pad's bounding box; empty when not connected, and `infinite` tells a plane without bounds
 * (gegl:color), which is not rendered as it is. */
static GeglRectangle
pad_box (GeglOperation *operation,
         const char    *pad,
         gboolean      *infinite)
{
  GeglRectangle  none = { 0, 0, 0, 0 };
  GeglRectangle *box  = gegl_operation_source_get_bounding_box (operation, pad);

  *infinite = box && gegl_rectangle_is_infinite_plane (box);
  return box && ! *infinite ? *box : none;
}

/* The layer rendered: the input, or an infinite input cropped to the aux's extent; empty for an
 * infinite input without a bounded aux. */
static GeglRectangle
whole_input (GeglOperation *operation)
{
  gboolean      input_infinite, aux_infinite;
  GeglRectangle box = pad_box (operation, "input", &input_infinite);

  if (input_infinite)
    box = pad_box (operation, "aux", &aux_infinite);
  return box;
}

/* The map read: the aux, or an infinite aux cropped to the layer. */
static GeglRectangle
whole_aux (GeglOperation *operation)
{
  gboolean      infinite;
  GeglRectangle box = pad_box (operation, "aux", &infinite);

  return infinite ? whole_input (operation) : box;
}

/* The output is exactly as large as the input, so a hair that grows past the layer's edge is cut
   there. */
static GeglRectangle
get_bounding_box (GeglOperation *operation)
{
  return whole_input (operation);
}

static GeglRectangle
get_required_for_output (GeglOperation       *operation,
                         const gchar         *input_pad,
                         const GeglRectangle *roi)
{
  if (! strcmp (input_pad, "aux"))
    return whole_aux (operation);
  return whole_input (operation);
}

/* A change on either pad can move hairs far from the changed spot, so the whole output counts as
   stale and not just `roi`. */
static GeglRectangle
get_invalidated_by_change (GeglOperation       *operation,
                           const gchar         *input_pad,
                           const GeglRectangle *roi)
{
  return whole_input (operation);
}

/* Asking for the whole layer whatever `roi` is lets one render fill the cache, from which later
   requests for parts are served. With `roi` returned here, `process` would still render
   everything, once for each part. */
static GeglRectangle
get_cached_region (GeglOperation       *operation,
                   const GeglRectangle *roi)
{
  return whole_input (operation);
}

/* `data` is the operation that `process` hands to tressa_hair_render as its progress data. */
static void
report_progress (void   *data,
                 double  fraction)
{
  gegl_operation_progress (GEGL_OPERATION (data), fraction, "");
}

/* Past the tool's limit for an image it reads (the render takes several images of that size):
 * says so once and is true. */
static gboolean
too_large (const GeglRectangle *box,
           const char          *what)
{
  if ((long long) box->width * box->height <= tressa_hair_max_pixels ()
      && box->width <= tressa_hair_max_side () && box->height <= tressa_hair_max_side ())
    return FALSE;
  g_warning ("tressa:hair: a %d x %d %s is too large (the limit is %lld pixels, %d on a side); "
             "the layer is left as it was",
             box->width, box->height, what, tressa_hair_max_pixels (), tressa_hair_max_side ());
  return TRUE;
}

static gboolean
process (GeglOperation       *operation,
         GeglBuffer          *input,
         GeglBuffer          *aux,
         GeglBuffer          *output,
         const GeglRectangle *result,
         gint                 level)
{
  GeglProperties  *o      = GEGL_PROPERTIES (operation);
  const Babl      *format = gegl_operation_get_format (operation, "output");
  const Babl      *map_format = gegl_operation_get_format (operation, "aux");
  const int        bpp    = babl_format_get_bytes_per_pixel (format);
  const int        map_bpp = babl_format_get_bytes_per_pixel (map_format);
  GeglRectangle    box    = whole_input (operation);
  GeglRectangle    map_box = { 0, 0, 0, 0 };
  TressaHairValues values;
  TressaHairImage  in_image, map_image, out_image;
  char             error[512] = "";
  int              failed = 0;

  if (box.width <= 0 || box.height <= 0)
    return TRUE;
  if (too_large (&box, "layer"))
    {
      gegl_buffer_copy (input, &box, GEGL_ABYSS_NONE, output, &box);
      return TRUE;
    }

  memset (&values, 0, sizeof values);
  tressa_hair_collect (o, &values);

  in_image.width = out_image.width = box.width;
  in_image.height = out_image.height = box.height;
  in_image.sixteen_bit = out_image.sixteen_bit = bpp == 8;
  map_image.sixteen_bit = map_bpp == 8;
  in_image.pixels = g_try_malloc ((gsize) box.width * box.height * bpp);
  out_image.pixels = g_try_malloc ((gsize) box.width * box.height * bpp);
  map_image.pixels = NULL;
  if (aux)
    {
      map_box = whole_aux (operation);
      if (too_large (&map_box, "aux"))
        {
          gegl_buffer_copy (input, &box, GEGL_ABYSS_NONE, output, &box);
          g_free (in_image.pixels);
          g_free (out_image.pixels);
          return TRUE;
        }
      if (map_box.width > 0 && map_box.height > 0)
        map_image.pixels = g_try_malloc ((gsize) map_box.width * map_box.height * map_bpp);
    }
  map_image.width = map_box.width;
  map_image.height = map_box.height;

  if (! in_image.pixels || ! out_image.pixels || (map_box.width > 0 && map_box.height > 0 && ! map_image.pixels))
    {
      g_snprintf (error, sizeof error, "out of memory for a %d x %d layer", box.width, box.height);
      failed = 1;
    }
  else
    {
      gegl_buffer_get (input, &box, 1.0, format, in_image.pixels, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      if (map_image.pixels)
        gegl_buffer_get (aux, &map_box, 1.0, map_format, map_image.pixels, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      gegl_operation_progress (operation, 0.0, "");
      failed = tressa_hair_render (&values, &in_image, map_image.pixels ? &map_image : NULL, &out_image,
                                   report_progress, operation, error, sizeof error);
      gegl_operation_progress (operation, 1.0, "");
    }
  /* A render that fails leaves the layer as it was, so that applying the filter loses nothing. */
  if (failed)
    {
      g_warning ("tressa:hair: %s; the layer is left as it was", error);
      gegl_buffer_copy (input, &box, GEGL_ABYSS_NONE, output, &box);
    }
  else
    {
      gegl_buffer_set (output, &box, 0, format, out_image.pixels, GEGL_AUTO_ROWSTRIDE);
    }

  g_free (in_image.pixels);
  g_free (out_image.pixels);
  g_free (map_image.pixels);
  return TRUE;
}

static void
gegl_op_class_init (GeglOpClass *klass)
{
  GeglOperationClass         *operation_class = GEGL_OPERATION_CLASS (klass);
  GeglOperationComposerClass *composer_class  = GEGL_OPERATION_COMPOSER_CLASS (klass);

  operation_class->prepare                   = prepare;
  operation_class->get_bounding_box          = get_bounding_box;
  operation_class->get_required_for_output   = get_required_for_output;
  operation_class->get_invalidated_by_change = get_invalidated_by_change;
  operation_class->get_cached_region         = get_cached_region;
  /* One call renders the layer on every core; GEGL's own splitting would only cut hairs. */
  operation_class->threaded                  = FALSE;
  /* The output must not share the input's buffer: the failure path copies from the input and
     relies on it being unchanged. */
  operation_class->want_in_place             = FALSE;
  composer_class->process                    = process;
  composer_class->aux_label                  = TRESSA_HAIR_MAP_LABEL;
  composer_class->aux_description            = TRESSA_HAIR_MAP_DESCRIPTION;

  /* The keys are read in pairs up to the closing NULL. Graphs find the operation by its "name", so
     changing that breaks the ones that use it. */
  gegl_operation_class_set_keys (operation_class,
    "name",        "tressa:hair",
    "title",       "Tressa Hair",
    "categories",  "artistic:render",
    "description", "Grows lit, anti-aliased hair strands from the opaque parts of the layer",
    NULL);
}

#endif
