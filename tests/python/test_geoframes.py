"""GeoFrames: worked values, calling rules, errors, and agreement with an independent WGS-84."""
import math
import warnings

import numpy as np
import pytest

from skyrook.utils import GeoFrames as gf

O_LAT, O_LON = 24.8976763, 160.123456


def test_module_constants():
    assert gf.a == 6378137 and isinstance(gf.a, int)
    assert gf.b == 6356752.3142
    assert gf.f == (6378137 - 6356752.3142) / 6378137


@pytest.mark.parametrize(
    "call",
    [
        lambda: gf.wgs84ToNED(O_LAT, O_LON, 0),
        lambda: gf.wgs84ToNED(O_LAT, O_LON, 0, O_LAT, O_LON, 0),
        lambda: gf.wgs84ToNED(lat=O_LAT, lon=O_LON, h=0, lat0=O_LAT, lon0=O_LON, h0=0),
    ],
)
def test_origin_is_exact_zero(call):
    r = call()
    assert isinstance(r, tuple) and len(r) == 3
    assert all(isinstance(v, float) and v == 0.0 for v in r)


@pytest.mark.parametrize("point", [(25.0, 160.0, 1000.0), (24.5, 160.5, 12000.0), (24.9, 160.1, -50.0)])
def test_default_origin_equals_explicit(point):
    assert gf.wgs84ToNED(*point) == gf.wgs84ToNED(*point, O_LAT, O_LON, 0)


def test_ned_to_wgs84_origin_longitude_first():
    lon, lat, alt = gf.ned_to_wgs84([0, 0, 0])
    assert abs(lon - O_LON) < 1e-9 and abs(lat - O_LAT) < 1e-9 and abs(alt) < 1e-8


@pytest.mark.parametrize("seq", [[10000, 5000, -8000], (10000, 5000, -8000, 99),
                                 np.array([10000.0, 5000.0, -8000.0, 1.0])])
def test_round_trip_and_curvature(seq):
    lon, lat, alt = gf.ned_to_wgs84(seq)
    assert 9.5 < alt - 8000 < 10.1
    back = gf.wgs84ToNED(lat, lon, alt)
    assert np.allclose(back, [10000, 5000, -8000], rtol=0, atol=1e-6)


def test_ecef_to_geodetic_values():
    lat, lon, h = gf.ecef_to_geodetic(6378137, 0, 0)
    assert (lat, lon) == (0.0, 0.0) and abs(h) < 1e-8
    assert gf.ecef_to_geodetic(-6378137, 0, 0)[1] == 180.0
    lon_neg = gf.ecef_to_geodetic(-6378137, -1e-3, 0)[1]
    assert -180.0 < lon_neg < -179.999


@pytest.mark.parametrize("lat", [0.0, 10.0, 30.0, 45.0, 60.0, 80.0, 89.0, 89.999])
@pytest.mark.parametrize("h", [0.0, 20000.0])
def test_heights_on_and_above_the_ellipsoid(lat, h):
    x, y, z = gf.wgs84ToEcef(lat, 33.0, h)
    glat, glon, gh = gf.ecef_to_geodetic(x, y, z)
    assert abs(gh - h) < 1e-8 * max(1.0, 1.0) + 1e-8
    assert abs(glat - lat) < 1e-7 and abs(glon - 33.0) < 1e-7


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda: gf.ecef_to_geodetic(0, 1000.0, 6.3e6), ZeroDivisionError),
        (lambda: gf.ecef_to_geodetic(0, 0, 6356752.3142), ZeroDivisionError),
        (lambda: gf.ned_to_wgs84([1.0, 2.0]), IndexError),
        (lambda: gf.wgs84ToNED(1, 2), TypeError),
        (lambda: gf.wgs84ToNED(1, 2, 3, 4, 5, 6, 7), TypeError),
        (lambda: gf.wgs84ToNED(1, 2, 3, height=4), TypeError),
        (lambda: gf.wgs84ToNED("1", 2, 3), TypeError),
        (lambda: gf.ned_to_wgs84(["a", 0, 0]), TypeError),
        (lambda: gf.wgs84ToEcef(math.inf, 0, 0), ValueError),
        (lambda: gf.ned_to_body_RVK([1, 2], 0, 0, 0), ValueError),
        (lambda: gf.angle_2vec(np.zeros(3)), TypeError),
    ],
)
def test_errors(call, exc):
    with pytest.raises(exc):
        call()


def test_against_independent_wgs84():
    pyproj = pytest.importorskip("pyproj")
    to_ecef = pyproj.Transformer.from_crs("EPSG:4979", "EPSG:4978", always_xy=True)
    rng = np.random.default_rng(7)
    o = to_ecef.transform(O_LON, O_LAT, 0.0)
    sl, cl = math.sin(math.radians(O_LAT)), math.cos(math.radians(O_LAT))
    sp, cp = math.sin(math.radians(O_LON)), math.cos(math.radians(O_LON))
    for _ in range(200):
        lat = O_LAT + rng.uniform(-1.0, 1.0)
        lon = O_LON + rng.uniform(-1.0, 1.0)
        h = rng.uniform(0.0, 15000.0)
        x, y, z = to_ecef.transform(lon, lat, h)
        assert np.allclose(gf.wgs84ToEcef(lat, lon, h), (x, y, z), rtol=0, atol=1e-3)
        dx, dy, dz = x - o[0], y - o[1], z - o[2]
        east = -sp * dx + cp * dy
        north = -sl * cp * dx - sl * sp * dy + cl * dz
        up = cl * cp * dx + cl * sp * dy + sl * dz
        assert np.allclose(gf.wgs84ToNED(lat, lon, h), (north, east, -up), rtol=0, atol=1e-3)
        glat, glon, gh = gf.ecef_to_geodetic(x, y, z)
        assert abs(glat - lat) < 1e-8 and abs(glon - lon) < 1e-8 and abs(gh - h) < 1e-3
        ned = gf.wgs84ToNED(lat, lon, h)
        lon2, lat2, h2 = gf.ned_to_wgs84(ned)
        assert np.allclose(gf.wgs84ToNED(lat2, lon2, h2), ned, rtol=0, atol=1e-6)


# ---- attitude functions ----

def test_euler2vector():
    v = gf.euler2vector()
    assert isinstance(v, np.ndarray) and list(v) == [1.0, 0.0, -0.0]
    v = gf.euler2vector(30, 0, 90)
    assert abs(v[0]) < 1e-16 and v[1] == 1.0
    assert gf.euler2vector(pitch=90)[2] == -1.0


def test_angle_2vec():
    assert gf.angle_2vec(np.array([1, 0, 0]), np.array([0, 1, 0])) == 90.0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        assert np.isnan(gf.angle_2vec(np.array([1, 1, 1]), np.array([1, 1, 1])))
        assert np.isnan(gf.angle_2vec(np.zeros(3), np.array([1.0, 0, 0])))
    assert isinstance(gf.angle_2vec(np.array([1.0, 0, 0]), np.array([1.0, 1.0, 0])), np.floating)


@pytest.mark.parametrize(
    "args, expected",
    [
        ((0, 0, 0, 0, 0), (0.0, 0.0)),
        ((0.1, 0.2, 0, 0, 0.3), (math.degrees(0.1), math.degrees(0.5))),
        ((0.1, 0, 0, 0.3, 0), (math.degrees(0.4), 0.0)),
    ],
)
def test_ned_to_body(args, expected):
    r = gf.ned_to_body(*args)
    assert isinstance(r, tuple) and all(isinstance(x, float) for x in r)
    assert r == pytest.approx(expected, abs=1e-9)


@pytest.mark.parametrize(
    "vec, ypr, expected",
    [
        ([1000, 0, 0], (90, 0, 0), [0, -1000, 0]),
        ([0, 0, -1000], (0, 90, 0), [1000, 0, 0]),
        ([0, 1000, 0], (0, 0, 90), [0, 0, -1000]),
        ([3, -4, 5], (0, 0, 0), [3.0, -4.0, 5.0]),
    ],
)
def test_rvk_values(vec, ypr, expected):
    r = gf.ned_to_body_RVK(vec, *ypr)
    assert isinstance(r, np.ndarray) and r.dtype == np.float64
    assert np.allclose(r, expected, atol=1e-9)


def test_rvk_matches_scipy_and_inverts():
    Rotation = pytest.importorskip("scipy.spatial.transform").Rotation
    rng = np.random.default_rng(3)
    for _ in range(50):
        y, p, r = rng.uniform(-180, 180), rng.uniform(-89, 89), rng.uniform(-180, 180)
        v = rng.normal(size=3) * 1000
        m = Rotation.from_euler("ZYX", [y, p, r], degrees=True).inv().as_matrix()
        assert np.allclose(gf.ned_to_body_RVK(v, y, p, r), m @ v, atol=1e-9)
        assert np.allclose(gf.body_to_ned_RVK(gf.ned_to_body_RVK(v, y, p, r), y, p, r), v, atol=1e-9)
    # keywords, and a 3xN block goes through numpy's matmul
    block = np.eye(3)
    assert gf.ned_to_body_RVK(vec=block, yaw=10, pitch=20, roll=30).shape == (3, 3)


# Vectors with zero components, at attitudes whose matrices hold exact and negative zeros: the
# core's three-element path gives numpy's matmul of the rotation matrix to the bit, the sign of
# every zero included (numpy's sums start from +0.0, so a zero component is +0.0).
ZERO_SIGN_ATTITUDES = [
    pytest.param((-177.61267585362157, 5.225444679683543, 0.0), id="first-course-start"),
    pytest.param((0.0, 0.0, 0.0), id="level"),
    pytest.param((180.0, 0.0, 180.0), id="reversed"),
    pytest.param((-90.0, 0.0, 0.0), id="west"),
    pytest.param((90.0, 90.0, 0.0), id="nose-up"),
    pytest.param((-135.0, -40.0, 170.0), id="tilted"),
]
ZERO_SIGN_VECTORS = [
    [0.0, 0.0, 0.0], [-0.0, -0.0, -0.0], [-0.0, 0.0, -0.0],
    [1.0, 0.0, 0.0], [-0.0, 1.0, -0.0], [0.0, -0.0, -1.0], [-1.0, -0.0, -0.0],
    [1e-200, -0.0, 1e-200],  # products that underflow to zero
]


@pytest.mark.parametrize("ypr", ZERO_SIGN_ATTITUDES)
def test_rvk_zero_components_have_numpys_sign(ypr):
    # The rotation matrix through numpy's own path (a 3x3 block is multiplied by numpy).
    m = gf.ned_to_body_RVK(np.eye(3), *ypr)
    Rotation = pytest.importorskip("scipy.spatial.transform").Rotation
    assert np.allclose(m, Rotation.from_euler("ZYX", list(ypr), degrees=True).inv().as_matrix(),
                       atol=1e-15)
    bad = []
    for v in ZERO_SIGN_VECTORS:
        vec = np.array(v)
        for name, got, want in (("ned_to_body_RVK", gf.ned_to_body_RVK(vec, *ypr), np.matmul(m, vec)),
                                ("body_to_ned_RVK", gf.body_to_ned_RVK(vec, *ypr), np.matmul(m.T, vec)),
                                ("list", gf.ned_to_body_RVK(list(v), *ypr), np.matmul(m, vec))):
            if got.tobytes() != want.tobytes():
                bad.append((name, v, got.tolist(), want.tolist(), np.signbit(got).tolist()))
    assert bad == []
    zero = gf.ned_to_body_RVK([0.0, 0.0, 0.0], *ypr)
    assert not np.signbit(zero).any()
    assert math.degrees(math.atan2(zero[1], zero[0])) == 0.0


# General vectors, each chosen so that in both directions some component's three products give
# another sum when grouped the other way, a + (b + c), which is also the reversed order
# (c + b) + a: a rotation that summed in another order would differ from numpy in that component.
GENERAL_ROTATIONS = [
    pytest.param((-177.61267585362157, 5.225444679683543, 0.0), [-2451.304, -549.237, 45.483],
                 id="first-course-start"),
    pytest.param((33.0, -12.0, 71.0), [2417.709, -4085.044, 411.438], id="climbing-turn"),
    pytest.param((-135.0, -40.0, 170.0), [-1769.637, -3498.003, 3163.381], id="tilted"),
    pytest.param((90.0, 10.0, -45.0), [-1237.122, -890.447, -2605.108], id="banked-east"),
]


def _regrouping_differs(m, v):
    """True when some row of m gives a different sum of its three products with v grouped as
    (a + b) + c and as a + (b + c)."""
    for row in m:
        a, b, c = (float(row[k]) * float(v[k]) for k in range(3))
        if (a + b) + c != a + (b + c):
            return True
    return False


@pytest.mark.parametrize("ypr, v", GENERAL_ROTATIONS)
def test_rvk_general_vectors_equal_numpys_matmul_bit_for_bit(ypr, v):
    m = gf.ned_to_body_RVK(np.eye(3), *ypr)  # the rotation matrix, through numpy's own path
    vec = np.array(v)
    for name, got, mm in (("ned_to_body_RVK", gf.ned_to_body_RVK(vec, *ypr), m),
                          ("body_to_ned_RVK", gf.body_to_ned_RVK(vec, *ypr), m.T),
                          ("list", gf.ned_to_body_RVK(list(v), *ypr), m)):
        assert _regrouping_differs(mm, v), (name, "the fixture does not tell the orders apart")
        want = np.matmul(mm, vec)
        assert got.tobytes() == want.tobytes(), (name, got.tolist(), want.tolist())



# ---- the written order of operations, to the last bit ----
# The steps below are the conversions as documented, one operation at a time in the documented
# grouping (squares as products, the eleven-decimal pi of the geodetic step). The module must
# give the same bits for every point: a regrouped product or sum changes some of them.

def _forward(lat, lon, h):
    e_sq = gf.f * (2 - gf.f)
    lamb, phi = math.radians(lat), math.radians(lon)
    s = math.sin(lamb)
    N = gf.a / math.sqrt(1 - (e_sq * s) * s)
    sl, cl, sp, cp = math.sin(lamb), math.cos(lamb), math.sin(phi), math.cos(phi)
    return (((h + N) * cl) * cp, ((h + N) * cl) * sp, (h + (1 - e_sq) * N) * sl, sl, cl, sp, cp)


def _wgs84_to_ned(lat, lon, h, lat0=O_LAT, lon0=O_LON, h0=0):
    x, y, z = _forward(lat, lon, h)[:3]
    x0, y0, z0, sl, cl, sp, cp = _forward(lat0, lon0, h0)
    xd, yd, zd = x - x0, y - y0, z - z0
    t = (-cp) * xd - sp * yd
    east = (-sp) * xd + cp * yd
    north = t * sl + cl * zd
    up = ((cl * cp) * xd + (cl * sp) * yd) + sl * zd
    return (north, east, -up)


def _ecef_to_geodetic(x, y, z):
    a, b, pi = 6378137.0, 6356752.3142, 3.14159265359
    x2, y2, z2 = x * x, y * y, z * z
    ba = b / a
    e = math.sqrt(1 - ba * ba)
    b2 = b * b
    e2 = e * e
    ep = e * (a / b)
    r = math.sqrt(x2 + y2)
    r2 = r * r
    E2 = a * a - b * b
    F = (54 * b2) * z2
    G = (r2 + (1 - e2) * z2) - e2 * E2
    c = (((e2 * e2) * F) * r2) / ((G * G) * G)
    s = math.cbrt((1 + c) + math.sqrt(c * c + 2 * c))
    k = (s + 1 / s) + 1
    P = F / (((3 * (k * k)) * G) * G)
    Q = math.sqrt(1 + ((2 * e2) * e2) * P)
    ro = (-((P * e2) * r)) / (1 + Q) + math.sqrt(
        ((a * a / 2) * (1 + 1 / Q) - ((P * (1 - e2)) * z2) / (Q * (1 + Q))) - (P * r2) / 2)
    tmp = (r - e2 * ro) * (r - e2 * ro)
    U = math.sqrt(tmp + z2)
    V = math.sqrt(tmp + (1 - e2) * z2)
    zo = (b2 * z) / (a * V)
    height = U * (1 - b2 / (a * V))
    lat = math.atan((z + (ep * ep) * zo) / r)
    temp = math.atan(y / x)
    lon = temp if x >= 0 else (pi + temp if y >= 0 else temp - pi)
    return (lat / (pi / 180), lon / (pi / 180), height)


def _ned_to_wgs84(v, lat0=O_LAT, lon0=O_LON, h0=0):
    x0, y0, z0, sl, cl, sp, cp = _forward(lat0, lon0, h0)
    east, north, up = v[1], v[0], -v[2]
    t = cl * up - sl * north
    zd = sl * up + cl * north
    xd = cp * t - sp * east
    yd = sp * t + cp * east
    lat, lon, alt = _ecef_to_geodetic(xd + x0, yd + y0, zd + z0)
    return (lon, lat, alt)


def test_conversions_follow_the_written_order_to_the_last_bit():
    rng = np.random.default_rng(11)
    for _ in range(3000):
        lat, lon, h = O_LAT + rng.uniform(-1.5, 1.5), O_LON + rng.uniform(-1.5, 1.5), rng.uniform(-100, 20000)
        assert gf.wgs84ToNED(lat, lon, h) == _wgs84_to_ned(lat, lon, h)
        origin = (lat + rng.uniform(-0.5, 0.5), lon + rng.uniform(-0.5, 0.5), rng.uniform(0, 15000))
        assert gf.wgs84ToNED(lat, lon, h, *origin) == _wgs84_to_ned(lat, lon, h, *origin)
        v = [rng.uniform(-1.5e5, 1.5e5), rng.uniform(-1.5e5, 1.5e5), rng.uniform(-2e4, 100)]
        assert gf.ned_to_wgs84(v) == _ned_to_wgs84(v)
        assert gf.ned_to_wgs84(v, *origin) == _ned_to_wgs84(v, *origin)


# ---- cases the restructuring must keep ----

def _spec_ned_to_body(dp, dy, roll, pitch, yaw):
    """The line-of-sight rotation written out with its three matrices."""
    cy, sy, cp, sp, cr, sr = (math.cos(yaw), math.sin(yaw), math.cos(pitch), math.sin(pitch),
                              math.cos(roll), math.sin(roll))
    r_yaw = np.array([[cy, -sy, 0], [sy, cy, 0], [0, 0, 1]])
    r_pitch = np.array([[cp, 0, -sp], [0, 1, 0], [sp, 0, cp]])
    r_roll = np.array([[1, 0, 0], [0, cr, sr], [0, -sr, cr]])
    d = np.array([math.cos(dp) * math.cos(dy), math.cos(dp) * math.sin(dy), math.sin(dp)])
    b = (r_roll @ r_pitch) @ r_yaw @ d
    return (math.degrees(math.atan2(b[2], math.hypot(b[0], b[1]))), math.degrees(math.atan2(b[1], b[0])))


@pytest.mark.parametrize("args, expected", [
    # a sight line due east seen from an aircraft rolled 0.5 rad: the body pitch is -0.5 rad
    ((0, math.pi / 2, 0.5, 0, 0), (-math.degrees(0.5), 90.0)),
    ((0, -math.pi / 2, 0.5, 0, 0), (math.degrees(0.5), -90.0)),
    ((0.2, 0.3, 0.4, 0.1, 0.25), None),
    ((-0.3, 2.0, -1.2, 0.6, -2.5), None),
])
def test_ned_to_body_with_roll(args, expected):
    got = gf.ned_to_body(*args)
    assert got == pytest.approx(_spec_ned_to_body(*args), abs=1e-9)
    if expected is not None:
        assert got == pytest.approx(expected, abs=1e-9)


@pytest.mark.parametrize("north, h", [(0.0, 1500.0), (1000.0, 1500.0), (-2500.0, 8000.0)])
def test_origin_at_the_points_own_height(north, h):
    # The origin sits at a non-zero height equal to the point's: no Down offset but curvature.
    lon, lat, _ = gf.ned_to_wgs84([north, 0.0, 0.0]) if north else (O_LON, O_LAT, 0.0)
    got = gf.wgs84ToNED(lat, lon, h, O_LAT, O_LON, h)
    assert got == _wgs84_to_ned(lat, lon, h, O_LAT, O_LON, h)
    assert got[0] == pytest.approx(north * (1 + h / 6.37e6), rel=2e-3, abs=1e-9)
    assert abs(got[1]) < 1e-6
    # the ground curves away below the origin's tangent plane: d^2 / 2R, about 0.08 m at 1 km
    assert got[2] == pytest.approx(north ** 2 / (2 * 6.37e6), rel=0.05, abs=1e-9)
    if north == 0.0:
        assert got == (0.0, 0.0, 0.0)
