using VelmoEngine;

namespace KavoSalon
{
    // A transform's matrices and position as they were at the last capture, so
    // many conversions in a frame cost a matrix product each and no engine call.
    public class TransformSnapshot
    {
        Matrix4x4 localToWorldValue;
        Matrix4x4 worldToLocalValue;
        Vector3 positionValue;

        public Matrix4x4 localToWorld { get { return localToWorldValue; } set { localToWorldValue = value; } }
        public Matrix4x4 worldToLocal { get { return worldToLocalValue; } set { worldToLocalValue = value; } }
        public Vector3 position { get { return positionValue; } set { positionValue = value; } }

        public void Capture(Transform t)
        {
            localToWorldValue = t.localToWorldMatrix;
            worldToLocalValue = t.worldToLocalMatrix;
            positionValue = t.position;
        }

        public Vector3 TransformPoint(Vector3 p) { return localToWorldValue.MultiplyPointAffine(p); }
        public Vector3 InverseTransformPoint(Vector3 p) { return worldToLocalValue.MultiplyPointAffine(p); }
        public Vector3 TransformDirection(Vector3 d) { return localToWorldValue.MultiplyDirection(d); }
        public Vector3 InverseTransformDirection(Vector3 d) { return worldToLocalValue.MultiplyDirection(d); }
    }
}
