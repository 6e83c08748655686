/* The render behind the GEGL operation, callable from its C source: one frame through our host and
 * the effect module, as the tool renders it. Images are straight-alpha R'G'B'A, 8 or 16 bits a
 * channel (GEGL's "R'G'B'A u8" / "R'G'B'A u16"), rows packed top to bottom. */
#ifndef TRESSA_GEGL_HAIR_RENDER_H
#define TRESSA_GEGL_HAIR_RENDER_H

#include <stddef.h>

#include "tressa_hair_slots.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The panel's values by the parameter's table id. */
typedef struct {
  double        number[TRESSA_HAIR_SLOTS]; /* sliders and angles, as the panel shows them (percent as 0 to 100) */
  int           whole[TRESSA_HAIR_SLOTS];  /* checkbox 0 or 1, popup the 1-based choice */
  unsigned char rgb[3];                    /* the colour */
  int           over;                      /* Over the Original */
  int           grow_from;                 /* Grow From, 0-based into kGrowFromChoices */
  int           look;                      /* 0, or the named look k (frontend/looks.h, 1-based) */
} TressaHairValues;

typedef struct {
  void *pixels;
  int   width, height;
  int   sixteen_bit;
} TressaHairImage;

/* Called on the rendering thread, with the fraction done. */
typedef void (*TressaHairProgress) (void *data, double fraction);

/* The most pixels the operation renders: the tool's limit for an image it reads. */
long long tressa_hair_max_pixels (void);
int       tressa_hair_max_side (void);

/* Renders `input` into `output` (same size and depth); `map` may be NULL (no map layer) and may be
 * of any size and of either depth. Over the Original and Grow From as the tool's --over and
 * --matte: a Map choice takes `map`, or without one the layer itself. Returns 0 on success, else writes a one-line message into
 * `error` and returns non-zero, the output untouched. */
int tressa_hair_render (const TressaHairValues *values,
                        const TressaHairImage  *input,
                        const TressaHairImage  *map,
                        TressaHairImage        *output,
                        TressaHairProgress      progress,
                        void                   *progress_data,
                        char                   *error,
                        size_t                  error_size);

#ifdef __cplusplus
}
#endif

#endif
