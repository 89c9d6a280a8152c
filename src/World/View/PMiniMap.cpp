/*
 * Builds the mini map's textured square and places markers on it. CPMiniMap::Init picks the
 * level's textures and scale and fixes the square's screen corner. Update stores the centre and
 * yaw each frame, and FillVertices turns them into four screen vertices whose first texture
 * coordinates are a rotated window of the map picture. On the CPLevel side, PrepareMapProjection
 * fills m_map.mapProjection, which MapScreenPoint, WriteMapMarker and AddMapCheckpoint read, so it
 * has to run before them in a frame. UpdateMiniMap feeds the map each frame and queues it for
 * drawing only while IsMiniMapShown holds.
 */
#include "World/View/PMiniMap.h"

#include <cmath>
#include <string>

#include "Framework/PApplication.h"
#include "Framework/PSettings.h"
#include "Platform/Math/D3DXMath.h"
#include "Render/PEffectManager.h"
#include "Render/PRenderBlock.h"
#include "Scene/PGameObject.h"
#include "World/Level/PLevel.h"

// Level numbers outside the listed cases get only the two blur textures and the default scale
// 0.175. For example, level 9 gives {mapblur, level2 map, mapblur2} and a scale of 0.07.
std::vector<std::string> CPMiniMap::TexturesFor(int levelNumber, float& scale) {
    scale = 0.175f;
    std::vector<std::string> textures{"mapblur.tga"};
    switch (levelNumber) {
    case 1:
    case 3:
    case 4:
    case 8:
        textures.push_back("level1\\map.tga");
        scale = 0.0875f;
        break;
    case 7:
    case 9:
    case 10:
    case 12:
        textures.push_back("level2\\map.tga");
        scale = 0.07f;
        break;
    case 2:
    case 5:
    case 6:
    case 11: textures.push_back("level3\\map.tga"); break;
    default: break;
    }
    textures.push_back("mapblur2.tga");
    return textures;
}

void CPMiniMap::Init(float extentX, float extentY, const std::string&) {
    CPLevel* level = CPLevel::GetInstance();
    // With no level, the number 0 picks the default branch. mapScale is written through the
    // reference.
    const std::vector<std::string> textures = TexturesFor(level ? level->Track().levelNumber : 0, mapScale);
    if (CPEffectManager* effects = GetEffectManager())
        effects->GetMaterial(material, kRenderKey, "interface3.fx", textures);
    // Both extents take the larger value, so the map picture is treated as square.
    mapExtentX = mapExtentY = extentX > extentY ? extentX : extentY;
    screenLeft = g_interfaceOffsetX;
    // The square's bottom edge sits on the screen's bottom edge. On a 768-line screen at interface
    // scale 1, the top is 768 - 200 = 568.
    screenTop = static_cast<float>(g_screenHeight) - kSide * g_interfaceScale;
    markerScene = CPLevel::LoadModel("minimap_obj.rdf", kMarkerKey);
    if (markerScene) {
        // The fallback description has neither child.
        hintArrow = markerScene->FindObject("arrow");
        checkpointMarker = markerScene->FindObject("checkpoint");
        if (hintArrow) hintArrow->SetVisible(false);
        if (checkpointMarker) checkpointMarker->SetVisible(false);
    }
}

void CPMiniMap::Update(const D3DXVECTOR3& position, float yaw) {
    // The position is shifted by half the extent so that FillVertices, after dividing by the
    // extent, maps a world 0 to texture 0.5. With extent 1000 and x = 250, centreX is 750 and the
    // window centre is 0.75.
    centreX = 0.5f * mapExtentX + position.x;
    centreY = 0.5f * mapExtentY + position.y;
    mapYaw = yaw;
}

void CPMiniMap::SetHintTarget(const CPSmartPtr<CPGameObject>& target) {
    if (target) {
        hintTarget = target;
        if (hintArrow) hintArrow->SetVisible(true);
        if (checkpointMarker) checkpointMarker->SetVisible(true);
        currentMarker = hintArrow;
        return;
    }
    hintTarget = CPSmartPtr<CPGameObject>();
    currentMarker = CPSmartPtr<CPGameObject>();
    if (checkpointMarker) checkpointMarker->SetVisible(false);
}

void CPMiniMap::FillVertices(SPVertex* vertices, std::uint16_t* indices, std::uint16_t base, int) {
    CPLevel* level = CPLevel::GetInstance();
    // s is the half-width of the map window in texture units, so a larger zoom shows more of the
    // picture. With zoom 1 and scale 0.0875, the window spans 0.175 of the texture.
    const float s = (level ? level->Map().mapZoom : 1.0f) * mapScale;
    const float k = g_interfaceScale;
    D3DXMATRIX rotation;
    // The roll argument turns about z, the normal of the texture plane, by the yaw plus a quarter
    // turn. The turn is applied before the translation, so it happens about the texture origin.
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.0f, 0.0f, mapYaw + 1.5707964f);
    D3DXMATRIX translation;
    // Zero extents, before Init has run, leave the window at the texture origin instead of
    // dividing by zero.
    D3DXMatrixTranslation(&translation, mapExtentX != 0.0f ? centreX / mapExtentX : 0.0f,
                          mapExtentY != 0.0f ? centreY / mapExtentY : 0.0f, 0.0f);
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &rotation, &translation);
    const float side = kSide * k;
    // The corners go top-right, top-left, bottom-left, bottom-right, and corner and second follow
    // the same order.
    const float screen[4][2] = {{screenLeft + side, screenTop},
                                {screenLeft, screenTop},
                                {screenLeft, screenTop + side},
                                {screenLeft + side, screenTop + side}};
    const float corner[4][2] = {{s, -s}, {-s, -s}, {-s, s}, {s, s}};
    // The second coordinate set always spans the whole 0..1 square, whatever the position, zoom or
    // yaw.
    const float second[4][2] = {{1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        SPVertex& v = vertices[i];
        v = SPVertex{};
        v.x = screen[i][0];
        v.y = screen[i][1];
        v.z = 0.0f;
        v.nz = -1.0f;
        v.diffuse = 0xFFFFFFFFu;
        v.specular = 0;
        D3DXVECTOR3 uv(corner[i][0], corner[i][1], 0.0f);
        D3DXVec3TransformCoord(&uv, &uv, &m);
        v.tu = uv.x;
        v.tv = uv.y;
        v.tu1 = second[i][0];
        v.tv1 = second[i][1];
    }
    // The quad is two triangles, 0-1-2 and 0-2-3. They are offset by base so the indices point at
    // where these vertices sit in the caller's buffer.
    const std::uint16_t order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) indices[i] = static_cast<std::uint16_t>(base + order[i]);
}

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
// Opponents from this list position on get no marker.
constexpr int kMarkedOpponents = 11;
// Checkpoints this far from the human or farther get no map entry (squared).
constexpr float kCheckpointRangeSq = 40000.0f;

D3DXVECTOR3 FlatDirection(const D3DXVECTOR3& local, const D3DXQUATERNION& rotation) {
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &rotation);
    D3DXVECTOR3 v;
    D3DXVec3TransformCoord(&v, &local, &m);
    // Dropping the vertical part gives a direction in the map plane even when the object is
    // tilted.
    v.z = 0.0f;
    D3DXVec3Normalize(&v, &v);
    return v;
}

// The angle from the human's heading to a direction, signed by the turn's sense.
float AngleFrom(const D3DXVECTOR3& heading, const D3DXVECTOR3& direction) {
    const float dot = D3DXVec3Dot(&heading, &direction);
    // The dot is clamped because rounding can push it past ±1, where acos returns NaN. acos then
    // gives 0..π.
    float angle = std::fabs(std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot))));
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &heading, &direction);
    // For example, heading (0,-1,0) and direction (1,0,0) give a dot of 0, an angle of π/2 and a
    // cross z of 1, so the result is +π/2.
    if (cross.z < 0.0f) angle = -angle;
    return angle;
}

} // namespace

void CPLevel::PrepareMapProjection() {
    SPMapProjection& p = m_map.mapProjection;
    // Without a mini map the scale is 0, which makes MapScreenPoint place every point at the
    // centre.
    p.scale = (m_map.miniMap ? m_map.miniMap->mapScale : 0.0f) * m_map.mapZoom;
    p.extent = m_track.terrainExtentX > m_track.terrainExtentY ? m_track.terrainExtentX : m_track.terrainExtentY;
    // With no camera, the yaw of -π/2 gives a rotation of -(-π/2) - π/2 = 0.
    const float yaw = m_cameras.camera ? m_cameras.camera->GetTargetYaw() : -kHalfPi;
    D3DXMatrixRotationZ(&p.rotation, -yaw - kHalfPi);
    // Without a human racer, origin and heading keep their previous values.
    if (m_racers.humanRacer) {
        p.origin = m_racers.humanRacer->GetPosition();
        p.heading = FlatDirection(D3DXVECTOR3(0.0f, -1.0f, 0.0f), m_racers.humanRacer->GetRotationQuaternion());
    }
    const float half = 0.5f * CPMiniMap::kSide * g_interfaceScale;
    // This is the centre of the square Init placed: the left edge plus half the side, and the
    // screen bottom minus half the side.
    p.centre = D3DXVECTOR2(g_interfaceOffsetX + half, static_cast<float>(g_screenHeight) - half);
}

D3DXVECTOR2 CPLevel::MapScreenPoint(const D3DXVECTOR3& point) const {
    const SPMapProjection& p = m_map.mapProjection;
    // Before the zoom has grown from 0 (or on an empty terrain) every point sits at the centre
    // instead of at infinity.
    const float denominator = p.extent * p.scale;
    if (denominator == 0.0f) return p.centre;
    const D3DXVECTOR3 offset = point - p.origin;
    D3DXVECTOR3 v;
    D3DXVec3TransformCoord(&v, &offset, &p.rotation);
    // Half the side in pixels covers extent * scale world units. For example, interface scale 1,
    // extent 1000 and scale 0.0875 give 100 / 87.5 ≈ 1.14 pixels per unit, so a point 50 units
    // away lands about 57 pixels from the centre.
    const float factor = 0.5f * CPMiniMap::kSide * g_interfaceScale / denominator;
    return D3DXVECTOR2(p.centre.x + v.x * factor, p.centre.y + v.y * factor);
}

void CPLevel::WriteMapMarker(int index, const CPPlayer& opponent) {
    // Negative indices and indices from kMarkedOpponents up are dropped. The index, written as
    // text, is the marker's key.
    if (index < 0 || index >= kMarkedOpponents) return;
    CPGameData* data = GetGameData();
    if (!data) return;
    const D3DXVECTOR3 h = FlatDirection(D3DXVECTOR3(0.0f, -1.0f, 0.0f), opponent.GetRotationQuaternion());
    const float angle = AngleFrom(m_map.mapProjection.heading, h);
    const D3DXVECTOR3& position = opponent.GetPosition();
    const D3DXVECTOR2 screen = MapScreenPoint(position);
    data->SetMapMarker(std::to_string(index), position.x, position.y, angle, screen.x, screen.y);
}

void CPLevel::AddMapCheckpoint(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_checkpoints.checkpoints.size() || !m_racers.humanRacer)
        return;
    const CPSmartPtr<CPGameObject>& object = m_checkpoints.checkpoints[static_cast<std::size_t>(index)].object;
    if (!object) return;
    const D3DXVECTOR3 offset = object->GetPosition() - m_racers.humanRacer->GetPosition();
    // A squared limit of 40000 is a distance of 200 units, and comparing squared lengths avoids a
    // square root.
    if (D3DXVec3LengthSq(&offset) >= kCheckpointRangeSq) return;
    const D3DXVECTOR3 dir = FlatDirection(D3DXVECTOR3(-1.0f, 0.0f, 0.0f), object->GetRotationQuaternion());
    float angle = AngleFrom(m_map.mapProjection.heading, dir);
    // A negative checkpointDirection turns the checkpoint's angle half way round.
    if (m_checkpoints.checkpointDirection < 0.0f) angle += kPi;
    const D3DXVECTOR2 screen = MapScreenPoint(object->GetPosition());
    SPMapCheckpoint entry;
    entry.screenX = screen.x;
    entry.screenY = screen.y;
    entry.angle = angle;
    entry.next = index == m_checkpoints.nextCheckpoint;
    const int half = static_cast<int>(m_checkpoints.checkpoints.size()) / 2;
    // A checkpoint is the finish in two cases. One is the explicit finishCheckpointIndex, where 0
    // means none is set. The other is checkpoint 0 while the racer is heading for 0 or has passed
    // the list's first half. With 10 checkpoints half is 5, so a next checkpoint of 7 marks
    // checkpoint 0 as the finish.
    entry.finish = (m_checkpoints.finishCheckpointIndex != 0 && m_checkpoints.finishCheckpointIndex == index) ||
                   (index == 0 && (m_checkpoints.nextCheckpoint == 0 || m_checkpoints.nextCheckpoint > half));
    m_map.mapCheckpoints.push_back(entry);
}

void CPLevel::UpdateMiniMap(CPRenderBlock* block) {
    if (!m_map.miniMap || !m_racers.humanRacer) return;
    // Camera mode 2 and a missing camera both use the car's own yaw instead of the camera's.
    const float yaw =
        m_cameras.cameraMode == 2 || !m_cameras.camera ? m_cameras.humanCarYaw : m_cameras.camera->GetTargetYaw();
    m_map.miniMap->Update(m_racers.humanRacer->GetPosition(), yaw);
    // The map is updated every frame even while it is hidden, so it is current when it is shown
    // again.
    if (block && IsMiniMapShown()) block->AddRenderable(m_map.miniMap.Get());
}

bool CPLevel::IsMiniMapShown() const {
    // The map is hidden while the camera is inactive, during a takedown view, after the race is
    // over and after the race time has ended.
    return m_map.miniMap && m_cameras.camera && m_cameras.camera->active && !m_cameras.camera->takedownOn &&
           !m_clock.raceOver && !m_clock.raceTimeEnded;
}
