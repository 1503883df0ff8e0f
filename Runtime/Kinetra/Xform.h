#pragma once
// xform and 4x4 column-matrix operations over the four-lane layer, generic in
// the back end (see Vector4.h): compose a child onto its parent, the inverse
// step, and the matrix of an xform.
#include "Runtime/Kinetra/Vector4.h"

namespace kinetra
{
// Four float4 columns: 0-2 the rotation axes times the matching scale lane,
// 3 the translation (the identity has column 3 = (0, 0, 0, 0)).
struct float4x4
{
    float4 m0 = MakeFloat4(1.0f, 0.0f, 0.0f, 0.0f);
    float4 m1 = MakeFloat4(0.0f, 1.0f, 0.0f, 0.0f);
    float4 m2 = MakeFloat4(0.0f, 0.0f, 1.0f, 0.0f);
    float4 m3;
};

namespace math
{
template<class V>
struct xformv
{
    V t, q, s;
    static xformv Load(const xform& x) { return {V::Load(x.t), V::Load(x.q), V::Load(x.s)}; }
    void Store(xform& x) const
    {
        t.Store(x.t);
        q.Store(x.q);
        s.Store(x.s);
    }
};

// compose(P, L): the child L placed under the parent P.
template<class V>
inline xformv<V> xcompose(const xformv<V>& p, const xformv<V>& l)
{
    return {p.t + qrotate(p.q, p.s * l.t), qnormalize(qmul(p.q, l.q)), p.s * l.s};
}

// relative(P, C): the local xform whose compose under P gives C.
template<class V>
inline xformv<V> xrelative(const xformv<V>& p, const xformv<V>& c)
{
    const V inv = conj(p.q);
    return {qrotate(inv, c.t - p.t) / p.s, qnormalize(qmul(inv, c.q)), c.s / p.s};
}

template<class V>
inline void XformToMatrix(const xform& x, float4x4& m)
{
    const float qx = x.q.x, qy = x.q.y, qz = x.q.z, qw = x.q.w;
    const float xx = qx * qx, yy = qy * qy, zz = qz * qz;
    const float xy = qx * qy, xz = qx * qz, yz = qy * qz;
    const float wx = qw * qx, wy = qw * qy, wz = qw * qz;
    const V s = V::Load(x.s);
    (V::Set(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy), 0.0f) * splat_x(s)).Store(m.m0);
    (V::Set(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx), 0.0f) * splat_y(s)).Store(m.m1);
    (V::Set(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy), 0.0f) * splat_z(s)).Store(m.m2);
    m.m3 = x.t;
}

// p3x3 v: the parent's first three columns times v's x, y and z.
template<class V>
inline V Mul3x3(const float4x4& p, const V& v)
{
    return (V::Load(p.m0) * splat_x(v) + V::Load(p.m1) * splat_y(v)) + V::Load(p.m2) * splat_z(v);
}

// global = parent * local (columns 0-2 through the parent's 3x3; column 3
// offset by the parent's translation).
template<class V>
inline void MatrixCompose(const float4x4& p, const float4x4& l, float4x4& out)
{
    const V c0 = Mul3x3(p, V::Load(l.m0)), c1 = Mul3x3(p, V::Load(l.m1)), c2 = Mul3x3(p, V::Load(l.m2));
    const V c3 = V::Load(p.m3) + Mul3x3(p, V::Load(l.m3));
    c0.Store(out.m0);
    c1.Store(out.m1);
    c2.Store(out.m2);
    c3.Store(out.m3);
}
}
}
