/*
 * Builds the parameter array of a render by copying the declared records and then overwriting
 * their value, colour or layer fields from the request. The input layer takes index 0, so declared
 * parameter i lands at index i + 1.
 */
#include "param_records.h"

#include <cstring>

#include "param_fields.h"
#include "parameter_table.h"

namespace tressa::modulehost::detail {

std::vector<host::HostParamDef> ParamArrayRecords(const std::vector<DeclaredParam>& declared,
                                                  const RenderRequest& request) {
    std::vector<host::HostParamDef> records(declared.size() + 1);
    host::HostParamDef& input = records[0];
    input.type = static_cast<int32_t>(ParamKind::Layer);
    input.u.layer.image = ToHostWorld(request.input, request.pixelAspect);
    for (size_t i = 0; i < declared.size(); ++i) {
        host::HostParamDef& d = records[i + 1];
        d = declared[i].record;
        const ParamKind kind = static_cast<ParamKind>(d.type);
        // raw is numbered like the array, not like declared: declared[0] takes raw[1]. It needs an
        // entry for that index.
        if (int32_t* value = host::ValueField(d, kind)) *value = request.params.raw[i + 1];
        // Each colour parameter gets the same request colour.
        if (uint8_t* c = host::ColorValueField(d, kind)) {
            const Pixel8 color = request.params.color;
            c[0] = color.alpha;
            c[1] = color.red;
            c[2] = color.green;
            c[3] = color.blue;
        }
        if (kind == ParamKind::Layer) d.u.layer.image = host::HostWorld{};  // given at check-out
    }
    return records;
}

}  // namespace tressa::modulehost::detail
