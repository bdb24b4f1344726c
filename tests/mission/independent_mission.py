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


def pieces_of(step):
    # The report step in pieces of 5 s at most: in sub-steps of 0.1 s when the step is a whole
    # number of them (within rounding), else with a last piece cut into equal sub-steps of at
    # most 0.1 s. Each piece as (sub-steps, sub-step length).
    n = round(step / DT)
    if n >= 1 and abs(step / DT - n) <= 1e-9 * n:
        out = []
        while n > 50:
            out.append((50, DT))
            n -= 50
        return out + [(n, DT)]
    whole = math.floor(step / 5.0)
    rest = step - 5.0 * whole
    k = max(1, math.ceil(rest / DT - 1e-9))
    return [(50, DT)] * whole + [(k, rest / k)]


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
    roll_t, roll_d = 0.0, 0.0  # where the take-off roll began

    def append(t, dist, alt, w, fuel, v, t_req, t_av, f_rate, seg):
        for k, x in zip(keys, [t, dist, alt, w, max(0.0, fuel), v, t_req, t_av, f_rate]):
            log[k].append(x)
        log["segment"].append(seg["type"] + "/" + phase)

    def value(props, key, default):
        return float(props[key]) if key in props else default

    def roll_blocked(props, t, dist, w, fuel, v, f_rate):
        # A take-off roll is given up when, somewhere between its speed and the rotation speed,
        # thrust falls short of the full dirty drag and the friction at its weight, the fuel
        # burned would not make up the difference within 600 s of the start, and the roll has
        # come within 1 m/s of the speed it levels off at (or has gone on 600 s or 50 km).
        # Between the Mach numbers of the engine grid the runway thrust is a straight line in
        # the speed and drag and friction a parabola, so everything comes in closed form.
        v_rot = float(props["rotation_speed_ms"])
        if v >= v_rot:
            return False
        a = speed_of_sound(0.0)
        c2 = G * 2.0 / ld / (v_rot * v_rot)  # drag for 1 kg, over the speed squared
        c0 = G * value(props, "friction_coeff", 0.02)
        knots = sorted({0.0, v, v_rot} |
                       {m * a for m in mach_axis + [mach_floor] if 0.0 < m * a < v_rot})

        def thrust(u):
            return performance(0.0, u / a)[0] * n_eng

        def piece(u1, u2):
            # thrust = p0 + q * u on [u1, u2]
            t1, t2 = thrust(u1), thrust(u2)
            q = (t2 - t1) / (u2 - u1)
            return t1 - q * u1, q

        def net(u):
            return thrust(u) - w * (c2 * u * u + c0)

        ahead = [u for u in knots if u >= v]
        # A concave piece takes its least value at one of its ends.
        if min(net(u) for u in ahead) > 0:
            return False

        def freed_below(p0, q, u):
            k = c2 * u * u + c0
            return (p0 + q * u) / k if k > 0 else (math.inf if p0 + q * u > 0 else 0.0)

        w_free = math.inf
        for u1, u2 in zip(ahead, ahead[1:]):
            p0, q = piece(u1, u2)
            candidates = [u1, u2]
            if q != 0:
                # where d/du of (p0 + q u) / (c0 + c2 u^2) is zero
                root = math.sqrt(p0 * p0 * c2 * c2 + q * q * c2 * c0)
                candidates += [u for u in ((-p0 * c2 + root) / (q * c2),
                                           (-p0 * c2 - root) / (q * c2)) if u1 < u < u2]
            w_free = min([w_free] + [freed_below(p0, q, u) for u in candidates])
        if w - w_free <= fuel and f_rate > 0 and t - roll_t + (w - w_free) / f_rate <= 600.0:
            return False
        if net(0.0) <= 0:
            return False

        def upper_root(u1, u2):
            # the larger zero of the net force on [u1, u2], a downward parabola, if within it
            p0, q = piece(u1, u2)
            aa, cc = w * c2, p0 - w * c0
            disc = q * q + 4 * aa * cc
            if disc < 0:
                return None
            r = (q + math.sqrt(disc)) / (2 * aa)
            return r if u1 <= r <= u2 else None

        steady = None
        pieces = [(u1, u2) for u1, u2 in zip(knots, knots[1:])]
        if net(v) > 0:
            for u1, u2 in pieces:
                if u2 > v and steady is None:
                    steady = upper_root(max(u1, v), u2)
        else:
            for u1, u2 in reversed(pieces):
                if u1 < v and steady is None and net(u1) > 0:
                    steady = upper_root(u1, min(u2, v))
        if v >= steady - 1.0 or t - roll_t >= 600.0 or dist - roll_d >= 50.0:
            return "take-off not possible: levels off at %.1f m/s" % steady
        return False

    for _ in range(100000):
        t0, dist, alt, w, fuel, v = (log[k][-1] for k in
                                     ["time", "distance", "altitude", "weight",
                                      "fuel_remaining", "velocity"])
        t_req = t_av = f_rate = 0.0
        step_start = t0
        plan = pieces_of(p["time_step"])
        for piece_i, (steps, dt) in enumerate(plan):
            # However long the report step, its segment ends and bounds are looked at after
            # every 5 s of flight or less; only the log waits for the end of the step.
            final = piece_i + 1 == len(plan)
            d0, fuel0 = dist, fuel
            seg = segments[seg_i]
            props = seg["props"]
            kind = seg["type"]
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
                if on_ground:
                    gamma = 0.0  # the runway is flat, whatever the segment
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
                slew = 40000.0 * n_eng * dt
                applied += min(max(target - applied, -slew), slew)
                applied = min(max(applied, 0.0), t_avail)
                net = applied - drag - friction - w * G * math.sin(gamma)
                v = max(0.0, v + (net / w if w > 0 else 0.0) * dt)
                dist += v * math.cos(gamma) * dt / 1000.0
                touched = False
                if not on_ground:
                    alt += v * math.sin(gamma) * dt
                    if alt <= 0:
                        alt, on_ground, touched = 0.0, True, True
                        if depleted:
                            props["friction_coeff"] = 0.4
                if on_ground and depleted and v < 0.1:
                    append(t0 + (i + 1) * dt, dist, alt, w, fuel, v, req, t_avail, 0.0, seg)
                    return log, "Aborted", "at rest without fuel"
                f_rate = c * applied + (0.0 if depleted else idle)
                burned = min(f_rate * dt, max(fuel, 0.0))
                fuel -= burned
                w -= burned
                t_req, t_av = req, t_avail
                if touched and not depleted and kind != "Landing":
                    # On the runway with power, only a take-off or the landing goes on.
                    following = segments[seg_i + 1]["type"] if seg_i + 1 < len(segments) else None
                    if following in ("Takeoff", "Landing"):
                        seg_i += 1
                        seg = segments[seg_i]
                        props, kind = seg["props"], seg["type"]
                        phase = "Ground Roll" if kind == "Takeoff" else ""
                        roll_t, roll_d = t0 + (i + 1) * dt, dist
                    else:
                        append(t0 + (i + 1) * dt, dist, alt, w, fuel, v, req, t_avail, f_rate,
                               seg)
                        if following is None:
                            return log, "Completed", ""
                        return log, "Aborted", "touchdown before " + following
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
                        if segments[seg_i]["type"] == "Takeoff" and on_ground:
                            phase, roll_t, roll_d = "Ground Roll", t0, d0
                        if segments[seg_i]["type"] == "Cruise":
                            segments[seg_i]["props"]["start_distance_km"] = d0
                            segments[seg_i]["props"]["start_fuel_burn_kg"] = \
                                p["initial_fuel"] - fuel0
            t0 = step_start + p["time_step"] if final else t0 + 5.0
            blocked = False
            if not end and kind == "Takeoff" and phase == "Ground Roll" and not depleted:
                blocked = roll_blocked(props, t0, dist, w, fuel, v, f_rate)
            if end or blocked or final:
                append(t0, dist, alt, w, fuel, v, t_req, t_av, f_rate, seg)
            if end:
                return log, end, ""
            if blocked:
                return log, "Aborted", blocked
            if final:
                break
            fuel = max(0.0, fuel)
    return log, "Unfinished", ""


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        result, how, reason = fly(json.load(f))
    json.dump({"log": {k: [repr(x) if isinstance(x, float) else x for x in v]
                       for k, v in result.items()}, "end": how, "reason": reason}, sys.stdout)
