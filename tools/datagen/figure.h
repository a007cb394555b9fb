// A person drawn as a signed distance field: capsules for the limbs joined by a rounded union,
// shared by the stills of the beam and the picture of the lone figure.
#pragma once

namespace datagen {

// Signed distance to a capsule from a to b whose radius runs from ra to rb.
double Capsule(double px, double py, double ax, double ay, double bx, double by, double ra, double rb);
// The union of a and b, rounded over a width of k.
double SmoothMin(double a, double b, double k);
// Distance to a person in a long coat, 34 units from the soles (at fy) to the crown, hanging
// limp: as lift goes from 0 to 1 the head falls back, the arms drift out from the sides and
// the feet point down.
double Figure(double x, double y, double fx, double fy, double lift);

}  // namespace datagen
