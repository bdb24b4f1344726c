# Independent point-mass mission flight, written apart from the C++ code, to check whole
# missions against it: reads {"alt", "mach", "F_total", "TSFC", "params", "segments"} as JSON
# from the file named by its argument (numbers as texts, so that nan and inf pass) and writes
# the mission log, how the mission ended and why it was aborted as JSON to standard output.
import json
import math
import sys

G = 9.80665
DT = 0.1
LAYERS = [(0, 288.15, -0.0065), (11000, 216.65, 0.0), (20000, 216.65, 0.001),
          (32000, 228.65, 0.0028), (47000, 270.65, 0.0), (51000, 270.65, -0.0028),
          (71000, 214.65, -0.002), (84852, 186.946, 0.0)]


def speed_of_sound(alt):
    h = 0.0 if math.isnan(alt) else min(max(0.0, alt), 84852.0)
    base, t_base, lapse = [layer for layer in LAYERS if layer[0] <= h][-1]
    t = max(t_base + lapse * (h - base), 1.0)
    return max(math.sqrt(max(0.0, 1.4 * 287.058 * t)), 10.0)


def filled(grid):
    g = [row[:] for row in grid]
    na, nm = len(g), len(g[0])

    def sweep(cells):
        last = math.nan
        for r, c in cells:
            if math.isnan(g[r][c]):
                g[r][c] = last
            else:
                last = g[r][c]

    for r in range(na):
        sweep([(r, c) for c in range(nm)])
        sweep([(r, c) for c in reversed(range(nm))])
    for c in range(nm):
        sweep([(r, c) for r in range(na)])
        sweep([(r, c) for r in reversed(range(na))])
    return g


def cell(axis, x):
    i = 0
    while i + 1 < len(axis) and axis[i + 1] <= x:
        i += 1
    i = min(i, len(axis) - 2)
    return i, (x - axis[i]) / (axis[i + 1] - axis[i])


def bilinear(alt_axis, mach_axis, g, a, m):
    i, ya = cell(alt_axis, a)
    j, ym = cell(mach_axis, m)
    corners = [(g[i][j], (1 - ya) * (1 - ym)), (g[i][j + 1], (1 - ya) * ym),
               (g[i + 1][j], ya * (1 - ym)), (g[i + 1][j + 1], ya * ym)]
    # Corners without weight take no part; infinite ones (TSFC at no thrust) are left out.
    weighted = [(v, w) for v, w in corners if w != 0]
    finite = [(v, w) for v, w in weighted if math.isfinite(v)]
    total = 0.0
    for v, w in finite:
        total += v * w
    if len(finite) == len(weighted):
        return total
    weight = sum(w for _, w in finite)
    if weight > 0:
        return total / weight
    return max(weighted, key=lambda vw: abs(vw[1]))[0]


def fly(d):
    num = lambda s: float(s)
    alt_axis = [num(x) for x in d["alt"]]
    mach_axis = [num(x) for x in d["mach"]]
    thrust = filled([[num(x) for x in row] for row in d["F_total"]])
    tsfc = filled([[num(x) for x in row] for row in d["TSFC"]])
    p = {k: num(v) for k, v in d["params"].items()}
    segments = d["segments"]
    mach_floor = max(min(mach_axis), 0.01)

    def performance(alt, mach):
        a = min(max(alt, alt_axis[0]), alt_axis[-1])
        m = max(min(max(mach, mach_axis[0]), mach_axis[-1]), mach_floor)
        return (bilinear(alt_axis, mach_axis, thrust, a, m),
                bilinear(alt_axis, mach_axis, tsfc, a, m) / 3600.0)

    keys = ["time", "distance", "altitude", "weight", "fuel_remaining", "velocity",
            "thrust_req", "thrust_avail", "fuel_rate"]
    log = {k: [0.0] for k in keys}
    log["weight"] = [p["initial_weight"]]
    log["fuel_remaining"] = [p["initial_fuel"]]
    log["segment"] = ["Start"]
    n_eng = max(1, int(p["num_engines"]))
    ld = p["ld_ratio"]
    seg_i, phase, on_ground, depleted, applied, idle_factor = 0, "Ground Roll", True, False, 0.0, None

    def append(t, dist, alt, w, fuel, v, t_req, t_av, f_rate, seg):
        for k, x in zip(keys, [t, dist, alt, w, max(0.0, fuel), v, t_req, t_av, f_rate]):
            log[k].append(x)
        log["segment"].append(seg["type"] + "/" + phase)

    def value(props, key, default):
        return float(props[key]) if key in props else default

    def roll_blocked(props, t, dist, w, fuel, v, f_rate):
        # A take-off roll is given up when, at its weight, thrust at the rotation speed falls
        # short of the full dirty drag and the friction, the fuel burned would not make up the
        # difference within 600 s of the start, and the roll has come within 1 m/s of its
        # steady speed (or has gone on 600 s or 50 km).
        v_rot = float(props["rotation_speed_ms"])
        mu = value(props, "friction_coeff", 0.02)
        a = speed_of_sound(0.0)

        def net(u):
            thrust = performance(0.0, u / a)[0] * n_eng
            return thrust - w * G / (ld / 2.0) * min(1.0, (u / v_rot) * (u / v_rot)) - mu * w * G

        if v >= v_rot or net(v_rot) > 0:
            return False
        w_free = performance(0.0, v_rot / a)[0] * n_eng / (G * (2.0 / ld + mu))
        if w - w_free <= fuel and f_rate > 0 and t + (w - w_free) / f_rate <= 600.0:
            return False
        if net(0.0) <= 0:
            return False
        lo, hi = 0.0, v_rot
        for _ in range(40):
            mid = 0.5 * (lo + hi)
            if net(mid) > 0:
                lo = mid
            else:
                hi = mid
        if v >= lo - 1.0 or t >= 600.0 or dist >= 50.0:
            return "take-off not possible: levels off at %.1f m/s" % lo
        return False

    for _ in range(100000):
        seg = segments[seg_i]
        props = seg["props"]
        kind = seg["type"]
        t0, dist, alt, w, fuel, v = (log[k][-1] for k in
                                     ["time", "distance", "altitude", "weight",
                                      "fuel_remaining", "velocity"])
        steps = math.ceil(p["time_step"] / DT)
        t_req = t_av = f_rate = 0.0
        for i in range(steps):
            a = speed_of_sound(alt)
            mach = v / a if a > 0 else 0.0
            t_eng, c = performance(alt, mach)
            t_avail = t_eng * n_eng
            if idle_factor is None and t_avail > 0:
                idle_factor = 5e-06 * t_avail
            idle = idle_factor if idle_factor else 0.05 * n_eng
            if fuel <= 0:
                depleted = True
            drag = w * G / (ld / 2.0 if (on_ground or kind == "Landing") else ld)
            if on_ground:
                v_ref = value(props, "rotation_speed_ms", 70.0) if kind == "Takeoff" else 70.0
                drag *= min(1.0, (v / v_ref) * (v / v_ref))
            friction = value(props, "friction_coeff", 0.02) * w * G if on_ground else 0.0
            target_v = value(props, "mach", 0.0) * a
            if kind == "Landing" and not on_ground:
                target_v = max(target_v, 70.0)
            accel_cmd = min(max(0.5 * (target_v - v), -0.3 * G), 0.3 * G)
            force = w * accel_cmd  # the aircraft's mass is its weight in kg
            gamma, req = 0.0, drag
            if kind == "Takeoff":
                gamma = 0.0 if phase == "Ground Roll" else math.pi / 60
                req = target = t_avail
            elif kind == "Climb":
                low = -0.1 if on_ground else 0.0
                g_t = 0.0
                if v > 10.0:
                    g_t = math.asin(min(max(value(props, "climb_rate_ms", 15.0) / v, low), 0.35))
                need = drag + w * G * math.sin(g_t) + force
                if need <= t_avail:
                    target, gamma = need, g_t
                    req = drag + w * G * math.sin(gamma) + force
                else:
                    target = t_avail
                    s = min(max((t_avail - drag - force) / (w * G), low), 0.35) if w > 0 else 0.0
                    gamma, req = math.asin(s), need
            elif kind == "Cruise":
                req = target = drag + force
            elif kind == "Descend":
                rate = value(props, "descent_rate_ms", -8.0)
                gamma = math.asin(min(max(rate / v, -0.5), 0.0)) if v > 10.0 else 0.0
                req = target = max(0.0, drag + w * G * math.sin(gamma) + force)
            elif kind == "Landing":
                if not on_ground and alt > 0.5:
                    phase, gamma = "Final Approach", -math.pi / 60
                    req = target = max(0.0, drag + w * G * math.sin(gamma) + force)
                else:
                    phase, on_ground, gamma, target = "Braking", True, 0.0, 0.0
                    drag += w * abs(value(props, "braking_decel_ms2", -2.5))
                    req = 0.0
            if depleted:
                target = 0.0
                if not on_ground:
                    if kind == "Landing":
                        # Unpowered approach: the weight along the path meets the doubled drag,
                        # at most in a vertical dive.
                        gamma = math.asin(-min(1.0, 2.0 / ld))
                        drag = min(drag, w * G)
                    else:
                        gamma = math.asin(-1.0 / ld)
                req = 0.0
            slew = 40000.0 * n_eng * DT
            applied += min(max(target - applied, -slew), slew)
            applied = min(max(applied, 0.0), t_avail)
            net = applied - drag - friction - w * G * math.sin(gamma)
            v = max(0.0, v + (net / w if w > 0 else 0.0) * DT)
            dist += v * math.cos(gamma) * DT / 1000.0
            if not on_ground:
                alt += v * math.sin(gamma) * DT
                if alt <= 0:
                    alt, on_ground = 0.0, True
                    if depleted:
                        props["friction_coeff"] = 0.4
            if on_ground and depleted and v < 0.1:
                append(t0 + (i + 1) * DT, dist, alt, w, fuel, v, req, t_avail, 0.0, seg)
                return log, "Aborted", "at rest without fuel"
            f_rate = c * applied + (0.0 if depleted else idle)
            burned = min(f_rate * DT, max(fuel, 0.0))
            fuel -= burned
            w -= burned
            t_req, t_av = req, t_avail
        end = None
        if kind == "Landing" and on_ground and v <= 0.5 and not depleted:
            end = "Completed"
        elif kind == "Takeoff" and phase == "Ground Roll":
            if v >= float(props["rotation_speed_ms"]):
                phase, on_ground = "Climb Out", False
        else:
            done = (kind == "Takeoff" and phase == "Climb Out" and alt >= 50.0) or \
                   (kind == "Climb" and alt >= float(props["end_altitude_m"])) or \
                   (kind == "Descend" and alt <= float(props["end_altitude_m"]))
            if kind == "Cruise":
                if props["cruise_mode"] == "distance":
                    done = dist - value(props, "start_distance_km", 0.0) >= \
                        float(props["distance_km"])
                else:
                    done = p["initial_fuel"] - fuel - value(props, "start_fuel_burn_kg", 0.0) \
                        >= float(props["fuel_burn_kg"])
            if done:
                phase = ""
                if seg_i + 1 >= len(segments):
                    end = "Completed"
                else:
                    seg_i += 1
                    if segments[seg_i]["type"] == "Cruise":
                        segments[seg_i]["props"]["start_distance_km"] = log["distance"][-1]
                        segments[seg_i]["props"]["start_fuel_burn_kg"] = \
                            p["initial_fuel"] - log["fuel_remaining"][-1]
        append(t0 + p["time_step"], dist, alt, w, fuel, v, t_req, t_av, f_rate, seg)
        if end:
            return log, end, ""
        if kind == "Takeoff" and phase == "Ground Roll" and not depleted:
            blocked = roll_blocked(props, log["time"][-1], dist, w, fuel, v, f_rate)
            if blocked:
                return log, "Aborted", blocked
    return log, "Unfinished", ""


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        result, how, reason = fly(json.load(f))
    json.dump({"log": {k: [repr(x) if isinstance(x, float) else x for x in v]
                       for k, v in result.items()}, "end": how, "reason": reason}, sys.stdout)
